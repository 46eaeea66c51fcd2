// The setup step and the inline commands in the real host (under Xvfb and openbox): page globals,
// window guards, the dispatcher's names, full screen, the opener and finish_close.
#include <map>

#include <gtest/gtest.h>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

bool shown_fullscreen() { return window_state().find("_NET_WM_STATE_FULLSCREEN") != std::string::npos; }

/// Waits for the window manager to apply the last request (it does so asynchronously, and on a
/// busy machine it may take seconds).
bool becomes_fullscreen(bool wanted) {
  // A true result means the wanted state was seen, not that it just changed: if the window is
  // already in that state, the wait has nothing to wait for.
  return wait_for([&] { return shown_fullscreen() == wanted; });
}

// The count covers the whole display, including open menus, so tests compare it with a count taken
// earlier and not with a fixed number. wc prints 0 when nothing matches, which keeps stoi supplied
// with a number.
int visible_windows() { return std::stoi(run("xdotool search --onlyvisible --name '' 2>/dev/null | wc -l")); }

// This is read during static initialization, so the built front-end must be in place before the
// test program starts. Taking the id from there keeps the expected value in step with the build.
const std::string release_id = json::parse(read_file(fs::path(VELM_WEB_DIST) / "release.json"))["id"];

TEST(DesktopSetup, PublishesReadOnlyGlobalsAndKeepsThePageHome) {
  profile p;
  // With a browser installed, a refused page that leaked out would show in urls_opened, so the
  // check that the list is empty has something to detect.
  p.install_default_browser();
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());

  // The script attacks each global in three ways: assignment, delete and redefinition. It relies
  // on non-strict code, where the first two fail silently and delete answers false; only
  // defineProperty throws, hence its try block.
  json globals = h.eval(R"JS(
    const names = ['__VELM_PACKAGED_RELEASE__', '__VELM_NATIVE_RELAY__', '__VELM_NATIVE_ASSISTANCE__',
                   '__VELM_NATIVE_COPIES__', '__VELM_NATIVE_EXPORT__'];
    const out = {};
    for (const name of names) {
      const d = Object.getOwnPropertyDescriptor(globalThis, name);
      const before = globalThis[name];
      globalThis[name] = 'changed';
      const deleted = delete globalThis[name];
      let redefined = true;
      try { Object.defineProperty(globalThis, name, { value: 'changed' }); } catch { redefined = false; }
      out[name] = { value: d.value, writable: d.writable, enumerable: d.enumerable, configurable: d.configurable,
                    kept: globalThis[name] === before, deleted, redefined };
    }
    out.order = Object.getOwnPropertyNames(globalThis).filter((n) => names.includes(n));
    return out;)JS");
  ASSERT_FALSE(globals.contains("evalError")) << globals.dump();
  // These six results are the same for all five globals; the loop below adds the one field that
  // differs, the value, before comparing whole objects.
  const json locked = {{"writable", false}, {"enumerable", false}, {"configurable", false},
                       {"kept", true}, {"deleted", false}, {"redefined", false}};
  const std::map<std::string, json> values = {
      {"__VELM_PACKAGED_RELEASE__", release_id}, {"__VELM_NATIVE_RELAY__", ""},
      {"__VELM_NATIVE_ASSISTANCE__", "desktop"}, {"__VELM_NATIVE_COPIES__", true}, {"__VELM_NATIVE_EXPORT__", false}};
  for (const auto& [name, value] : values) {
    SCOPED_TRACE(name);
    json expected = locked;
    expected["value"] = value;
    EXPECT_EQ(globals[name], expected);
  }
  // getOwnPropertyNames lists string keys in the order they were created, so this also fixes the
  // order in which the globals are defined.
  EXPECT_EQ(globals["order"], json::array({"__VELM_PACKAGED_RELEASE__", "__VELM_NATIVE_RELAY__",
                                           "__VELM_NATIVE_ASSISTANCE__", "__VELM_NATIVE_COPIES__",
                                           "__VELM_NATIVE_EXPORT__"}));
  EXPECT_TRUE(fs::is_directory(p.root() / "config/app.velm.writer/copy-grants-v1"));

  // New windows: window.open answers null, a target="_blank" link opens nothing, here or elsewhere.
  const int windows = visible_windows();
  // The answer of window.open is immediate, but a window from the link would appear later. The
  // one-second pause gives it time to show before the windows are counted again.
  json opened = h.eval(R"JS(
    const answer = window.open('https://example.org/', '_blank');
    const link = document.createElement('a');
    link.href = 'https://example.org/other'; link.target = '_blank'; link.rel = 'noopener';
    document.body.append(link); link.click(); link.remove();
    await new Promise((r) => setTimeout(r, 1000));
    return [answer, location.href];)JS");
  EXPECT_EQ(opened, json::array({nullptr, "velm://localhost/index.html"}));
  EXPECT_EQ(visible_windows(), windows);

  // Navigations away from the own origin are refused; the document stays.
  for (const char* target : {"https://example.org/", "http://localhost/index.html", "velm://localhost:8080/index.html",
                             "velm://user@localhost/index.html"}) {
    SCOPED_TRACE(target);
    // The marker lives on the page's global object, so a reload would lose it even if the address
    // came back the same. Getting 7 back proves that the document itself survived. Dumping the
    // target as JSON makes it a quoted JavaScript string.
    json stayed = h.eval(std::string("globalThis.__velmMarker = 7; location.href = ") + json(target).dump() +
                         "; await new Promise((r) => setTimeout(r, 1000));"
                         " return [location.href, globalThis.__velmMarker];");
    EXPECT_EQ(stayed, json::array({"velm://localhost/index.html", 7}));
  }
  EXPECT_TRUE(p.urls_opened().empty()) << "a refused page was handed to the browser";

  // A file handed over as the save routine does it (an object URL behind <a download>) is a
  // download, not a refused navigation: it lands in the download folder and the page stays.
  json handed = h.eval(R"JS(
    const url = URL.createObjectURL(new Blob([new Uint8Array([0x23, 0x20, 0xc3, 0xa9, 0x00, 0xff])], { type: 'text/markdown' }));
    const link = document.createElement('a');
    link.href = url; link.download = 'Été.md';
    document.body.append(link); link.click(); link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
    return location.href;)JS");
  EXPECT_EQ(handed, "velm://localhost/index.html");
  const fs::path saved = p.root() / "downloads" / "Été.md";
  // The blob holds six bytes: 23 20 c3 a9 00 ff. The click only starts the download, so the file
  // is polled until all six are there.
  EXPECT_TRUE(wait_for([&] { return read_file(saved).size() == 6; }));
  // The explicit length is needed because the fifth byte is a NUL, which would otherwise end the
  // expected string after four bytes.
  EXPECT_EQ(read_file(saved), std::string("# \xc3\xa9\x00\xff", 6));
  EXPECT_EQ(h.eval("return [location.href, globalThis.__velmMarker];"), json::array({"velm://localhost/index.html", 7}));

  // An own-origin navigation is allowed.
  json moved = h.eval("location.href = '/index.html?again'; return 1;");
  EXPECT_EQ(moved, 1);
  // The old document may still answer for a moment after the navigation starts, so the script is
  // repeated until the new one is complete and shows the new address.
  EXPECT_EQ(h.settles_to("return document.readyState === 'complete' ? location.href : '';",
                         "velm://localhost/index.html?again", 30s),
            "velm://localhost/index.html?again");
  json still_there = h.eval("return globalThis.__VELM_NATIVE_ASSISTANCE__;");
  EXPECT_EQ(still_there, "desktop") << "the globals are defined in every document of the main frame";

  // The call is not awaited: the program may end before it is answered, and the plain return lets
  // the evaluation finish first.
  h.eval("__VELM_INVOKE__('finish_close'); return 1;");
  auto code = h.wait_exit(30s);
  // The exit code is optional, so it must be known to exist before it is dereferenced below.
  ASSERT_TRUE(code) << "finish_close did not end the program";
  EXPECT_EQ(*code, 0);
}

TEST(DesktopSetup, DispatchesByExactNameAndChecksArgumentsFirst) {
  profile p;
  p.install_default_browser();
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());

  EXPECT_EQ(h.invoke("Finish_close"), json({{"failure", "Command Finish_close not found"}}));
  // The trailing space is part of the name and is repeated in the message, which is why two spaces
  // stand before "not".
  EXPECT_EQ(h.invoke("finish_close "), json({{"failure", "Command finish_close  not found"}}));
  // A missing key and a value of the wrong type get different messages. Both calls must be refused
  // before the window is touched, which the windowed check further down confirms.
  EXPECT_EQ(h.invoke("writing_fullscreen", "{}"),
            json({{"failure", "invalid args `leave` for command `writing_fullscreen`: command writing_fullscreen "
                              "missing required key leave"}}));
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: 'yes' }"),
            json({{"failure", "invalid args `leave` for command `writing_fullscreen`: invalid type: string, "
                              "expected a boolean"}}));
  // The request id is well formed, but this test has begun no export, so there is nothing to
  // finish and the command answers with its own failure code.
  EXPECT_EQ(h.invoke("file_export_request", R"({ action: 'finish', body: '{"requestId":"0f8fad5b-d9cb-469f-a165-70867728950e"}' })"),
            json({{"failure", "VELM_FILE_EXPORT_FAILED"}}));
  EXPECT_EQ(h.invoke("assistance_request", "{}"),
            json({{"failure", "invalid args `requestId` for command `assistance_request`: command "
                              "assistance_request missing required key requestId"}}));
  // The test build routes a task whose handler throws: the call is still answered.
  EXPECT_EQ(h.invoke("assistance_cancel", "{}"), json({{"failure", "VELM_ASSISTANCE_HOST_UNAVAILABLE"}}));
  // The page sees only the fixed failure code; the text of the exception goes to the host's error
  // output.
  EXPECT_TRUE(h.error_output_has("velm: command assistance_cancel failed: a handler that throws")) << h.error_output();
  EXPECT_FALSE(shown_fullscreen());

  // Full screen: the window manager applies each request asynchronously.
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: true }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(false)) << "leaving when windowed stays windowed";
  // With leave false the command toggles: this call goes from windowed to full screen and the next
  // identical one goes back. With leave true it only ever leaves.
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: false }"), json({{"value", nullptr}}));
  // Waiting between the toggles lets each check see the effect of its own request and not a state
  // left over from the one before.
  EXPECT_TRUE(becomes_fullscreen(true));
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: false }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(false));
  // Two toggles in one turn of the page, before the window manager answers the first: the host
  // asks for on, then off, and the window manager may apply them at once or one after the other;
  // either way the window ends windowed, and the next toggle asks for full screen again.
  json twice = h.eval(
      "return [await __VELM_INVOKE__('writing_fullscreen', { leave: false }),"
      " await __VELM_INVOKE__('writing_fullscreen', { leave: false })];");
  EXPECT_EQ(twice, json::array({nullptr, nullptr}));
  EXPECT_TRUE(becomes_fullscreen(false)) << "two toggles end where they started";
  // This toggle tests what the host believes after the pair above. Had it ended up believing the
  // window was full screen, this call would ask to leave and the wait below would fail.
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: false }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(true));
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: true }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(false));

  // The opener commands reach the default browser with the built addresses.
  EXPECT_EQ(h.invoke("open_velm_website"), json({{"value", nullptr}}));
  EXPECT_EQ(h.invoke("open_example_source"), json({{"value", nullptr}}));
  // The commands can answer before the browser has recorded its address. Waiting for at least two
  // entries, and then comparing the whole list, also catches a third one and a wrong order.
  EXPECT_TRUE(wait_for([&] { return p.urls_opened().size() >= 2; }));
  EXPECT_EQ(p.urls_opened(), (std::vector<std::string>{VELM_WEBSITE_URL, VELM_EXAMPLE_SOURCE_URL}));
}

TEST(DesktopSetup, WithoutBrowserOrUsableGrantFolder) {
  profile p;
  // The grant folder exists beforehand as a link to a real directory.
  fs::create_directories(p.root() / "elsewhere");
  // The parent must exist before the link can be created in it, and the link must be there before
  // the host starts, since setup runs at start-up.
  fs::create_directories(p.root() / "config/app.velm.writer");
  fs::create_directory_symlink(p.root() / "elsewhere", p.root() / "config/app.velm.writer/copy-grants-v1");
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());

  // The first test sees true here with a real folder. A link in its place, even one to a usable
  // directory, turns the feature off while the host still starts.
  EXPECT_EQ(h.eval("return globalThis.__VELM_NATIVE_COPIES__;"), false);
  EXPECT_EQ(h.invoke("open_velm_website"), json({{"failure", "VELM_WEBSITE_UNAVAILABLE"}}));
  EXPECT_EQ(h.invoke("open_example_source"), json({{"failure", "VELM_EXAMPLE_SOURCE_UNAVAILABLE"}}));
  EXPECT_TRUE(fs::is_symlink(p.root() / "config/app.velm.writer/copy-grants-v1")) << "setup leaves the link alone";
  // Nothing was written through the link either.
  EXPECT_TRUE(fs::is_empty(p.root() / "elsewhere"));
}

}  // namespace

namespace {

// Both hosts get the same profile object. The first writes and saves a text and is minimized; the
// second must then exit by itself, bring the first window back and leave the text as it was.
TEST(DesktopSetup, ASecondStartOnTheProfileShowsTheFirstWindowAndLeavesTheProfile) {
  profile p;
  host first(p);
  ASSERT_NO_FATAL_FAILURE(first.start());
  ASSERT_TRUE(first.eventually(writing_view));
  // The editor needs the focus first, because execCommand inserts at the current selection.
  ASSERT_EQ(first.eval("document.querySelector('.editor-host .cm-content').focus();"
                       " return document.execCommand('insertText', false, 'Le premier écrit');"),
            true);
  ASSERT_TRUE(first.eventually("return document.querySelector('.save-state').classList.contains('saved');"));
  const std::string id = visible_window();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(std::system(("xdotool windowminimize --sync " + id).c_str()), 0);
  // The window must be seen hidden before the second start. Otherwise the later check that a
  // window is visible would pass without the second program having done anything.
  ASSERT_TRUE(wait_for([] { return visible_window(0ms).empty(); })) << "the window stays shown";

  host second(p);
  EXPECT_EQ(second.wait_exit(30s), std::optional<int>(0)) << second.error_output();
  // The second program has already exited, so no waiting time is needed to know whether it
  // reported a window.
  EXPECT_EQ(second.line(0ms), std::nullopt) << "the second program opened a window";
  EXPECT_FALSE(visible_window().empty()) << "the first window was not brought back";
  EXPECT_EQ(first.eval("return document.querySelector('.editor-host .cm-content').textContent;"), "Le premier écrit");
  // Linux keeps only 15 characters of a process name, hence the missing last letter. A single web
  // process means the first host opened no further page process.
  EXPECT_EQ(descendants(first.pid(), "WebKitWebProces").size(), 1u);
}

TEST(DesktopSetup, TheContextMenuOffersEditingAndNoNavigation) {
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(h.eventually(writing_view));
  const std::string id = visible_window();
  // The key presses below are sent to whichever window is active, so this one has to be activated
  // first.
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + id).c_str()), 0);
  ASSERT_EQ(h.eval("globalThis.__velmMarker = 5; return true;"), true);
  // The point is at mid-height and at most 20 pixels from the left edge: an element at x 100 that
  // is 200 wide is clicked at 120, one 30 wide at 115. An assertion in a lambda leaves only the
  // lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE. The selector goes into a single-quoted
  // string and must not contain such a quote.
  const auto click_at = [&](const std::string& selector) {
    json at = h.eval("const r = document.querySelector('" + selector + "').getBoundingClientRect();"
                     " return [Math.round(r.x + Math.min(r.width / 2, 20)), Math.round(r.y + r.height / 2)];");
    ASSERT_TRUE(at.is_array()) << at.dump();
    ASSERT_EQ(std::system(("xdotool mousemove --window " + id + " " + std::to_string(at[0].get<int>()) + " " +
                           std::to_string(at[1].get<int>()) + " click 3")
                              .c_str()),
              0);
  };
  // An open menu is a window of its own, so it shows as a count above this one.
  const int windows = visible_windows();
  {
    SCOPED_TRACE("outside the text: the webview's menu is only navigation, so none shows");
    ASSERT_NO_FATAL_FAILURE(click_at(".save-state"));
    // With the webview's menu these keys would reach its first usable item, Reload.
    ASSERT_EQ(std::system("xdotool key --clearmodifiers Down Down Down Return"), 0);
    // A reload would leave the address unchanged but erase the marker, so both are compared, after
    // a second in which a reload could take place.
    EXPECT_EQ(h.eval("await new Promise((r) => setTimeout(r, 1000)); return [globalThis.__velmMarker, location.href];"),
              json::array({5, "velm://localhost/index.html"}));
    EXPECT_EQ(visible_windows(), windows);
  }
  {
    SCOPED_TRACE("in the text: the editing items show");
    ASSERT_NO_FATAL_FAILURE(click_at(".editor-host .cm-content"));
    EXPECT_TRUE(wait_for([&] { return visible_windows() > windows; })) << "no menu in the text";
    // Escape closes the menu without choosing an item, so the count must return to its starting
    // value.
    ASSERT_EQ(std::system("xdotool key --clearmodifiers Escape"), 0);
    EXPECT_TRUE(wait_for([&] { return visible_windows() == windows; }));
    EXPECT_EQ(h.eval("return globalThis.__velmMarker;"), 5);
  }
}

}  // namespace
