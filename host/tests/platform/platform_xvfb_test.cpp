// The platform under a display (run by xvfb_test.sh). The event loop owns the main thread; the
// tests run on a thread of their own and reach the loop through post_to_main.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <signal.h>
#include <sstream>
#include <unistd.h>
#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "desktop_driver.hpp"
#include "platform/platform.hpp"

namespace pf = velm::platform;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The unique_ptr in main owns the application. This pointer is set before the test thread starts
// and is not cleared when the owner is reset.
pf::app* the_app = nullptr;
velm::test::fs::path folder_root;  // this run's own XDG folders and download folder
std::thread::id main_id;
// A default id equals no running thread's id, so the comparison with main_id fails if the early
// task never ran.
std::thread::id early_task_thread;

// Runs fn as a task on the main thread and blocks until its result is there, so fn may capture the
// caller's locals by reference. Call it from another thread only: on the main thread it would
// block the very loop that has to run the task. The wait has no time limit.
template <class F>
auto on_main(F fn) -> decltype(fn()) {
  using result = decltype(fn());
  auto promise = std::make_shared<std::promise<result>>();
  auto done = promise->get_future();
  pf::post_to_main([promise, fn = std::move(fn)]() mutable {
    // A promise of void takes no value, so fn is called first and the promise is then set empty.
    if constexpr (std::is_void_v<result>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return done.get();
}

// What the handlers saw, written on the main thread and read by the tests.
struct record {
  // The tests write here as well, when they clear the lists or change prevent_close, so both sides
  // take this lock around each access.
  std::mutex lock;
  std::vector<std::string> paths;
  std::vector<pf::navigation_request> navigations;
  std::vector<std::string> new_windows;
  std::vector<pf::bridge_call> calls;  // replies already moved out
  int close_requests = 0;
  bool prevent_close = true;
} seen;

// Notes the path before the lookup, so that requests ending in 404 are recorded too: a test looks
// for /a/b.js, which is not among the files. The lock is released before the answer is built.
pf::asset_answer serve(std::string_view path) {
  {
    std::lock_guard l(seen.lock);
    seen.paths.emplace_back(path);
  }
  // The transparent comparison std::less<> lets find take the string_view without building a
  // string first.
  const std::map<std::string, std::pair<std::string, std::string>, std::less<>> files = {
      {"/page.html",
       {"text/html;charset=utf-8",
        "<!doctype html><title>t</title><a id=blank target=_blank href='http://127.0.0.1:9/'>x</a>"
        "<script src='/page.js'></script>"}},
      {"/page.js", {"text/javascript;charset=utf-8", "globalThis.__order.push('page');"}},
      {"/keeper.html", {"text/html;charset=utf-8", "<!doctype html><title>keeper</title>"}},
  };
  auto found = files.find(path);
  if (found == files.end()) return {404, {{"Content-Type", "text/plain"}, {"X-Velm-Test", "missing"}}, "no"};
  return {200, {{"Content-Type", found->second.first}, {"X-Velm-Test", "here"}}, found->second.second};
}

// Answers the commands that the bridge test calls. Returning false means the name is unknown,
// which the page sees as "Command missing_command not found" for that name.
bool commands(pf::app&, pf::bridge_call& call) {
  const std::string name = call.command;
  auto remember = [&] {
    std::lock_guard l(seen.lock);
    // The record gets an empty reply, because the real one must stay with the call to be answered.
    // Only echo is remembered, and the bridge test counts on that.
    seen.calls.push_back({call.command, call.args_json, call.window_label, call.origin_url, {}});
  };
  if (name == "echo") {
    remember();
    call.reply.resolve(call.args_json);
  } else if (name == "who") {
    call.reply.resolve(json{{"label", call.window_label}, {"origin", call.origin_url}}.dump());
  } else if (name == "later") {
    // The reply is moved into the worker, so it can be answered after this function has returned
    // and the call itself is gone.
    std::thread([reply = std::move(call.reply)]() mutable {
      std::this_thread::sleep_for(10ms);
      reply.resolve(R"({"late":true,"on":"worker"})");
    }).detach();
  } else if (name == "fail_later") {
    std::thread([reply = std::move(call.reply)]() mutable { reply.reject("VELM_TEST_FAILURE"); }).detach();
  } else if (name == "drop") {
    // The reply moves into a local that dies at the end of the thread body without an answer. The
    // page must then get a rejection instead of waiting for ever.
    std::thread([reply = std::move(call.reply)]() mutable { pf::bridge_reply dropped = std::move(reply); }).detach();
  } else if (name == "bad_json") {
    call.reply.resolve("{nope");
  } else if (name == "twice") {
    call.reply.resolve("1");
    call.reply.resolve("2");  // a spent reply answers nothing more
  } else {
    return false;
  }
  return true;
}

pf::window_options page_options(const std::string& label) {
  pf::window_options o;
  o.label = label;
  o.title = "platform test";
  o.url = "page.html";
  o.width = 640;
  o.height = 480;
  // The first script creates the array, the second adds to it and page.js adds last, so __order
  // shows the order in which they ran. If page.js came first, its push would find no array.
  o.init_scripts = {"globalThis.__order = ['init1'];", "globalThis.__order.push('init2');"};
  o.on_navigation = [](const pf::navigation_request& r) {
    std::lock_guard l(seen.lock);
    seen.navigations.push_back(r);
    // A URL without a host holds an empty optional, which never equals "localhost", so it is
    // refused as well.
    return r.host == std::optional<std::string>("localhost") ? pf::decision::allow : pf::decision::refuse;
  };
  o.on_new_window = [](const pf::new_window_request& r) {
    std::lock_guard l(seen.lock);
    seen.new_windows.push_back(r.url);
    return pf::decision::refuse;
  };
  o.on_close = [](pf::window&) {
    std::lock_guard l(seen.lock);
    ++seen.close_requests;
    return seen.prevent_close ? pf::close_decision::prevent : pf::close_decision::close;
  };
  return o;
}

// WebKit may never answer a script sent while a navigation replaces the document: such a script
// counts as unanswered instead of holding the test for ever (a late answer finds the promise).
pf::script_result answer_of(std::future<pf::script_result>& done) {
  if (done.wait_for(10s) != std::future_status::ready) return {false, "no answer"};
  return done.get();
}

// Runs the text as a function body in the named window, so it needs return to give a value and may
// use await. Safe to call for a label that has no window: the answer is then a failed result with
// the text "no window".
pf::script_result eval_async(const std::string& label, const std::string& body) {
  auto promise = std::make_shared<std::promise<pf::script_result>>();
  auto done = promise->get_future();
  // The captures are copies because answer_of may give up after ten seconds and return while the
  // task or the script's answer is still pending. The window is looked up inside the task, so no
  // window pointer crosses threads.
  pf::post_to_main([=] {
    pf::window* w = the_app->find_window(label);
    if (!w) return promise->set_value({false, "no window"});
    w->evaluate_async(body, [promise](pf::script_result r) { promise->set_value(std::move(r)); });
  });
  return answer_of(done);
}

// Unlike eval_async, this takes a plain script and answers with the value of its last expression,
// without return.
pf::script_result eval_script(const std::string& label, const std::string& script) {
  auto promise = std::make_shared<std::promise<pf::script_result>>();
  auto done = promise->get_future();
  pf::post_to_main([=] {
    pf::window* w = the_app->find_window(label);
    if (!w) return promise->set_value({false, "no window"});
    w->evaluate_script(script, [promise](pf::script_result r) { promise->set_value(std::move(r)); });
  });
  return answer_of(done);
}

// A failed script gives a test failure and JSON null. Its text is an error message, which
// json::parse would throw on.
json value(const pf::script_result& r) {
  EXPECT_TRUE(r.ok) << r.text;
  return r.ok ? json::parse(r.text) : json();
}

// Creates the window, then asks the page every 50 ms, up to 300 times, until the document is
// complete. The address is compared too, since readyState alone could come from a document that
// was there before the page. A fatal failure here only leaves this helper, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void open_page(const std::string& label) {
  pf::status error;
  ASSERT_TRUE(on_main([&] { return the_app->create_window(page_options(label), error) != nullptr; }))
      << error.message();
  for (int i = 0; i < 300; ++i) {
    auto r = eval_async(label, "return [location.href, document.readyState];");
    if (r.ok && json::parse(r.text) == json::array({"velm://localhost/page.html", "complete"})) return;
    std::this_thread::sleep_for(50ms);
  }
  FAIL() << "page never loaded";
}

// Uses destroy and not request_close, because the close handler of page_options refuses while
// prevent_close is set. A window that is already gone is skipped.
void close_page(const std::string& label) {
  on_main([&] {
    if (auto* w = the_app->find_window(label)) (void)w->destroy();
  });
}

}  // namespace

TEST(Platform, PostedTasksRunOnTheMainThreadEvenBeforeTheLoop) {
  EXPECT_EQ(early_task_thread, main_id);
  EXPECT_TRUE(on_main([] { return pf::on_main_thread(); }));
  EXPECT_FALSE(pf::on_main_thread());
}

TEST(Platform, ServesTheOwnOriginWithTheGivenHeaders) {
  ASSERT_NO_FATAL_FAILURE(open_page("serve"));
  // The helper get turns a rejected fetch into the text 'refused', so one blocked request does not
  // fail the whole script. The second address has a query and a fragment, and the server must see
  // just /a/b.js.
  json answers = value(eval_async("serve",
      "const get = async (u) => { try { const r = await fetch(u); return [r.status, r.headers.get('content-type'),"
      " r.headers.get('x-velm-test'), await r.text()]; } catch (e) { return 'refused'; } };"
      " return [await get('/page.js'), await get('/a/b.js?q=1#f'), await get('velm://other/page.js')];"));
  EXPECT_EQ(answers[0], json::array({200, "text/javascript;charset=utf-8", "here", "globalThis.__order.push('page');"}));
  EXPECT_EQ(answers[1], json::array({404, "text/plain", "missing", "no"}));
  // Another host of the scheme never reaches the server (and another origin's answer is not shared).
  EXPECT_TRUE(answers[2] == "refused" || answers[2][0] == 404) << answers.dump();
  std::lock_guard l(seen.lock);
  EXPECT_NE(std::find(seen.paths.begin(), seen.paths.end(), "/a/b.js"), seen.paths.end()) << "path without query";
  for (const auto& p : seen.paths) EXPECT_EQ(p.find('?'), std::string::npos) << p;
  close_page("serve");
}

TEST(Platform, InitScriptsRunFirstAndTheInvokeFunctionIsSealed) {
  ASSERT_NO_FATAL_FAILURE(open_page("init"));
  EXPECT_EQ(value(eval_async("init", "return globalThis.__order;")), json::array({"init1", "init2", "page"}));
  // Overwriting and deleting may throw or fail silently, depending on strict mode. Both outcomes
  // are swallowed, and the test judges what is left: the same function, neither writable nor
  // configurable.
  EXPECT_EQ(value(eval_async("init",
                "const f = __VELM_INVOKE__; try { __VELM_INVOKE__ = null; } catch {} try { delete globalThis.__VELM_INVOKE__; } catch {}"
                " const d = Object.getOwnPropertyDescriptor(globalThis, '__VELM_INVOKE__');"
                " return [__VELM_INVOKE__ === f, d.writable, d.configurable];")),
            json::array({true, false, false}));
  close_page("init");
}

TEST(Platform, BridgeAnswersNowLaterAndFromOtherThreads) {
  ASSERT_NO_FATAL_FAILURE(open_page("bridge"));
  // The helper call turns a result into { value } and a rejection into { failure, type }, where
  // type tells a bare string from an Error object. The calls run one after the other, and their
  // order must match the table below, which is compared by index.
  json answers = value(eval_async("bridge",
      "const call = async (...a) => { try { return { value: await __VELM_INVOKE__(...a) }; }"
      " catch (e) { return { failure: e, type: typeof e }; } };"
      " return [await call('echo', { a: [1, 'é', null], b: { c: true } }), await call('echo'),"
      " await call('who'), await call('later'), await call('fail_later'), await call('drop'),"
      " await call('bad_json'), await call('twice'), await call('missing_command', {}),"
      " await call('echo', { big: 1n }), await call(42), await call('echo\\0tail'), await call(Symbol('x'))];"));
  struct {
    const char* name;
    json expected;
  } cases[] = {
      {"value round trip", {{"value", {{"a", {1, "é", nullptr}}, {"b", {{"c", true}}}}}}},
      {"no argument object", {{"value", json::object()}}},
      {"caller", {{"value", {{"label", "bridge"}, {"origin", "velm://localhost/page.html"}}}}},
      {"answered from a worker thread", {{"value", {{"late", true}, {"on", "worker"}}}}},
      {"failure from a worker thread is a bare string", {{"failure", "VELM_TEST_FAILURE"}, {"type", "string"}}},
      {"dropped unanswered", {{"failure", "Command drop was not answered"}, {"type", "string"}}},
      {"invalid JSON answer", {{"failure", "Invalid command answer"}, {"type", "string"}}},
      {"first answer wins", {{"value", 1}}},
      {"unknown command", {{"failure", "Command missing_command not found"}, {"type", "string"}}},
      {"arguments JSON cannot carry", {{"failure", "BigInt value can't be serialized in JSON"}, {"type", "string"}}},
      {"a name that is not text", {{"failure", "Invalid command call"}, {"type", "string"}}},
      {"a NUL in the name", {{"failure", "Invalid command call"}, {"type", "string"}}},
      {"a symbol for a name", {{"failure", "Invalid command call"}, {"type", "string"}}},
  };
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Index 9 is the BigInt call. The failure text in its table row is there for the reader and is
    // not compared.
    if (i == 9) {
      // The engine's own wording; what matters is a string and no call.
      EXPECT_EQ(answers[i]["type"], "string");
      continue;
    }
    EXPECT_EQ(answers[i], cases[i].expected);
  }
  std::lock_guard l(seen.lock);
  // Only the two valid echo calls at the start are recorded; the later ones with a BigInt or a NUL
  // must not arrive. No test clears this list, so an echo call added to an earlier test would
  // change the count.
  ASSERT_EQ(seen.calls.size(), 2u) << "the BigInt call never reached the host";
  EXPECT_EQ(json::parse(seen.calls[0].args_json), answers[0]["value"]);
  EXPECT_EQ(seen.calls[1].args_json, "{}");
  close_page("bridge");
}

TEST(Platform, GuardsSeeNavigationsAndNoWindowOpens) {
  ASSERT_NO_FATAL_FAILURE(open_page("guard"));
  {
    // Loading the page may itself have recorded navigations, so the lists are emptied before the
    // requests under test.
    std::lock_guard l(seen.lock);
    seen.navigations.clear();
    seen.new_windows.clear();
  }
  // __mark lives in the document's global object. Finding it still 1 after 800 ms, at the old
  // address, shows that the refused navigation did not replace the document.
  json opened = value(eval_async("guard",
      "globalThis.__mark = 1; const w = window.open('http://127.0.0.1:9/popup');"
      " document.getElementById('blank').click();"
      " location.assign('http://Refused.example:8080/x?y#z');"
      " await new Promise((r) => setTimeout(r, 800));"
      " return [w === null, globalThis.__mark, location.href];"));
  EXPECT_EQ(opened, json::array({true, 1, "velm://localhost/page.html"}));
  {
    std::lock_guard l(seen.lock);
    ASSERT_FALSE(seen.navigations.empty());
    const auto& refused = seen.navigations.back();
    // The guard gets the normalised address: the host Refused.example arrives in lower case, while
    // port, path, query and fragment are unchanged.
    EXPECT_EQ(refused.url, "http://refused.example:8080/x?y#z");
    EXPECT_EQ(refused.scheme, "http");
    EXPECT_EQ(refused.host, std::optional<std::string>("refused.example"));
    // The scripted click on the target="_blank" link is held back by the popup blocker before it
    // becomes a request; either way nothing opens.
    ASSERT_FALSE(seen.new_windows.empty());
    EXPECT_EQ(seen.new_windows.front(), "http://127.0.0.1:9/popup");
    EXPECT_EQ(on_main([] { return the_app->find_window("http://127.0.0.1:9/popup"); }), nullptr);
  }
  // An allowed navigation loads, and the init scripts run again in the new document.
  json moved = value(eval_async("guard", "location.assign('/page.html?again'); return true;"));
  EXPECT_EQ(moved, true);
  json after;
  // A script may fail while the document is being replaced, so r.ok is tested before the text is
  // parsed. The search part ?again tells the new document from the old one.
  for (int i = 0; i < 100; ++i) {
    auto r = eval_async("guard", "return [location.search, document.readyState, globalThis.__order];");
    if (r.ok && (after = json::parse(r.text))[0] == "?again" && after[1] == "complete") break;
    std::this_thread::sleep_for(50ms);
  }
  // Three entries and not six: the new document starts with a fresh global object, and the scripts
  // ran once in it.
  EXPECT_EQ(after, json::array({"?again", "complete", json::array({"init1", "init2", "page"})}));
  close_page("guard");
}

TEST(Platform, OwnOriginBlobLinksAreDownloadsWithFreeNames) {
  const std::filesystem::path folder = folder_root / "downloads";
  // Files left in the folder would take the name note.txt and shift the numbering, so the test
  // starts without it.
  std::filesystem::remove_all(folder);
  ASSERT_NO_FATAL_FAILURE(open_page("download"));
  {
    std::lock_guard l(seen.lock);
    seen.navigations.clear();
  }
  // The pause between the two saves lets the first download claim note.txt before the second one
  // asks for the same name and becomes note (2).txt.
  json started = value(eval_async("download",
      "const save = (text) => { const a = document.createElement('a');"
      " a.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' })); a.download = 'note.txt';"
      " document.body.append(a); a.click(); a.remove(); };"
      " save('first'); await new Promise((r) => setTimeout(r, 400)); save('second');"
      " await new Promise((r) => setTimeout(r, 400)); return location.href;"));
  EXPECT_EQ(started, "velm://localhost/page.html");
  // A missing file reads as an empty string, so the loop below can compare contents before the
  // downloads exist and does not stop at a half-written file.
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (int i = 0; i < 100 && !(read(folder / "note.txt") == "first" && read(folder / "note (2).txt") == "second");
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(read(folder / "note.txt"), "first");
  EXPECT_EQ(read(folder / "note (2).txt"), "second");
  std::lock_guard l(seen.lock);
  for (const auto& n : seen.navigations) EXPECT_NE(n.scheme, "blob") << "blob: links never reach the guard";
  close_page("download");
}

TEST(Platform, ClosesThroughTheHandlerAndDestroysWithoutIt) {
  ASSERT_NO_FATAL_FAILURE(open_page("close"));
  {
    std::lock_guard l(seen.lock);
    seen.close_requests = 0;
    seen.prevent_close = true;
  }
  on_main([] { the_app->find_window("close")->request_close(); });
  // A window that stays gives nothing to poll for, so the test waits a fixed time in which a wrong
  // close would show.
  std::this_thread::sleep_for(200ms);
  EXPECT_NE(on_main([] { return the_app->find_window("close"); }), nullptr) << "a prevented close keeps the window";
  {
    std::lock_guard l(seen.lock);
    EXPECT_EQ(seen.close_requests, 1);
    seen.prevent_close = false;
  }
  on_main([] { the_app->find_window("close")->request_close(); });
  for (int i = 0; i < 100 && on_main([] { return the_app->find_window("close"); }); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(on_main([] { return the_app->find_window("close"); }), nullptr);

  ASSERT_NO_FATAL_FAILURE(open_page("destroy"));
  {
    std::lock_guard l(seen.lock);
    seen.close_requests = 0;
  }
  // Both calls sit in one task, so the loop does not run between them. The second must report a
  // failure although the pointer is the same.
  auto outcome = on_main([] {
    pf::window* w = the_app->find_window("destroy");
    pf::status first = w->destroy();
    pf::status second = w->destroy();
    return std::make_pair(first.ok(), second.ok());
  });
  EXPECT_EQ(outcome, std::make_pair(true, false));
  std::lock_guard l(seen.lock);
  EXPECT_EQ(seen.close_requests, 0) << "destroying raises no close request";
}

TEST(Platform, FullScreenReportsTheLastRequestAndScriptsAnswerJson) {
  ASSERT_NO_FATAL_FAILURE(open_page("screen"));
  // All requests and reads happen in one task, so no answer from the window manager can be handled
  // in between. The states read are therefore the requested ones: false, then true, then false.
  auto states = on_main([] {
    pf::window* w = the_app->find_window("screen");
    std::vector<std::optional<bool>> s{w->fullscreen()};
    (void)w->set_fullscreen(true);
    s.push_back(w->fullscreen());
    (void)w->set_fullscreen(false);
    s.push_back(w->fullscreen());
    return s;
  });
  EXPECT_EQ(states, (std::vector<std::optional<bool>>{false, true, false}));
  // The window manager applies it later: the page then fills the 1280 x 860 screen, and the state
  // ends as last requested. The answers to the two requests above may still be on their way (on a
  // busy machine they come after the page first filled the screen), so both are polled.
  const auto settles = [](bool on, const json& wanted) {
    json size;
    std::optional<bool> state;
    for (int i = 0; i < 100; ++i) {
      size = value(eval_async("screen", "return [innerWidth, innerHeight];"));
      state = on_main([] { return the_app->find_window("screen")->fullscreen(); });
      if (size == wanted && state == std::optional<bool>(on)) break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(size, wanted);
    EXPECT_EQ(state, std::optional<bool>(on));
  };
  on_main([] { (void)the_app->find_window("screen")->set_fullscreen(true); });
  settles(true, json::array({1280, 860}));
  on_main([] { (void)the_app->find_window("screen")->set_fullscreen(false); });
  settles(false, json::array({640, 480}));

  struct {
    const char* script;
    bool ok;
    const char* text;
  } cases[] = {
      {"({ b: [true, null], a: 1 })", true, R"({"a":1,"b":[true,null]})"},
      {"undefined", true, "null"},
      {"'text'", true, "\"text\""},
      {"throw new Error('boom')", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto r = eval_script("screen", c.script);
    EXPECT_EQ(r.ok, c.ok) << r.text;
    if (c.text) {
      // The web process keeps no key order: the values are compared.
      EXPECT_EQ(json::parse(r.text), json::parse(c.text)) << r.text;
    }
    if (!c.ok) {
      EXPECT_NE(r.text.find("boom"), std::string::npos) << r.text;
    }
  }
  auto rejected = eval_async("screen", "throw new Error('async boom');");
  EXPECT_FALSE(rejected.ok);
  EXPECT_NE(rejected.text.find("async boom"), std::string::npos) << rejected.text;
  close_page("screen");
  auto gone = on_main([] {
    pf::status refused;
    bool unlabelled = the_app->create_window({}, refused) == nullptr && !refused.ok();
    return std::make_pair(the_app->find_window("screen") == nullptr, unlabelled);
  });
  EXPECT_TRUE(gone.first);
  EXPECT_TRUE(gone.second) << "a window needs a label";
}

/// The web processes this test program started, newest last.
std::vector<pid_t> web_processes() {
  // The start time comes first in the pair, so sorting orders by age and uses the process id only
  // for ties.
  std::vector<std::pair<unsigned long long, pid_t>> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in brackets and may itself contain spaces or brackets, so fields are
    // counted from the last one. From "123 (WebKitWebProces) S 77" the rest begins at S, and 77 is
    // the parent. The kernel keeps 15 characters of a name, hence the missing last letter. A
    // process that ended meanwhile gives an empty line and is skipped.
    auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (parent != getpid()) continue;
    std::string field;
    // State and parent were fields 3 and 4, so 17 reads pass fields 5 to 21 and the next one is
    // field 22.
    for (int i = 0; i < 17; ++i) rest >> field;  // to field 22, the start time
    unsigned long long start = 0;
    rest >> start;
    found.emplace_back(start, static_cast<pid_t>(std::stol(name)));
  }
  std::sort(found.begin(), found.end());
  std::vector<pid_t> pids;
  for (const auto& f : found) pids.push_back(f.second);
  return pids;
}

TEST(Platform, ReportsAWebProcessThatEnded) {
  // These are static so that the handler can use them without a capture. It writes reason before
  // it raises ended, so the test thread may read reason once it has seen the count change.
  static std::atomic<int> ended{0};
  static std::string reason;
  pf::status error;
  // Other windows, such as the keeper, can have web processes too. Comparing the lists from before
  // and after finds the one to kill.
  auto before = web_processes();
  ASSERT_TRUE(on_main([&] {
    auto options = page_options("crash");
    options.on_web_process_terminated = [](pf::window& w, std::string_view why) {
      reason = std::string(w.label()) + " " + std::string(why);
      ++ended;
    };
    return the_app->create_window(options, error) != nullptr;
  }));
  // An answered script proves that the window's web process is running, so it will be in the
  // second list.
  for (int i = 0; i < 100; ++i) {
    auto r = eval_async("crash", "return document.readyState;");
    if (r.ok && json::parse(r.text) == "complete") break;
    std::this_thread::sleep_for(50ms);
  }
  auto after = web_processes();
  std::vector<pid_t> started;
  for (pid_t p : after) {
    if (std::find(before.begin(), before.end(), p) == before.end()) started.push_back(p);
  }
  ASSERT_EQ(started.size(), 1u) << "one web process for the new window";
  kill(started.front(), SIGKILL);
  for (int i = 0; i < 100 && ended == 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(reason, "crash crashed");
  EXPECT_NE(on_main([] { return the_app->find_window("crash"); }), nullptr) << "the window is the handler's to close";
  close_page("crash");
}

TEST(Platform, ManagedStatesAreStoredOncePerType) {
  // A type local to this test cannot have been stored by other code. The second manage call must
  // return false and leave the first object in place, which the pointer comparison confirms.
  struct first_state {
    int n;
  };
  auto stored = std::make_shared<first_state>(first_state{1});
  EXPECT_TRUE(the_app->manage(stored));
  EXPECT_FALSE(the_app->manage(std::make_shared<first_state>(first_state{2})));
  EXPECT_EQ(the_app->state<first_state>(), stored);
  EXPECT_EQ(the_app->state<std::string>(), nullptr);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Folders of this run's own (the webview's profile, and downloads go to the user's download
  // folder), set before the toolkit reads them.
  auto folders = std::make_unique<velm::test::profile>();
  folder_root = folders->root();
  // putenv keeps the pointer it is given and makes no copy, so each entry gets storage of its own
  // that is never freed.
  for (const auto& entry : folders->environment()) putenv(strdup(entry.c_str()));
  pf::app_options options;
  options.assets = serve;
  options.commands = commands;
  pf::status error;
  auto app = pf::app::create(std::move(options), error);
  if (!app) {
    std::fprintf(stderr, "no application: %s\n", error.message().c_str());
    return 1;
  }
  the_app = app.get();
  main_id = std::this_thread::get_id();
  // Posted from another thread before the loop runs: must still run on the main thread.
  std::thread([] { pf::post_to_main([] { early_task_thread = std::this_thread::get_id(); }); }).join();

  // Starts as a failure, so a loop that ends before the tests have finished does not count as a
  // pass.
  std::atomic<int> result{1};
  int code = app->run([&](pf::app& a) {
    pf::window_options keeper;  // keeps the loop alive while test windows come and go
    keeper.label = "keeper";
    keeper.url = "keeper.html";
    pf::status made;
    if (!a.create_window(keeper, made)) return made;
    // The tests need a thread of their own, because on_main blocks until the loop on the main
    // thread has run its task. The result is stored before the task that destroys the keeper is
    // posted; with that last window gone the loop can end and main can read it.
    std::thread([&] {
      result = RUN_ALL_TESTS();
      pf::post_to_main([&] {
        for (const char* label : {"keeper"}) {
          if (auto* w = the_app->find_window(label)) (void)w->destroy();
        }
      });
    }).detach();
    return pf::status::success();
  });
  app.reset();
  folders.reset();  // once the web processes ended
  // A failure code from the loop wins. With code 0 the test result decides, so one failed test
  // gives exit code 1.
  return code == 0 ? result.load() : code;
}
