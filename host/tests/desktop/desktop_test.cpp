// The desktop host under a display (run by xvfb_test.sh): starts it, drives the page through the
// test hook, checks what the webview was served, takes a screenshot and closes the window.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <set>

#include <gtest/gtest.h>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

const fs::path dist = VELM_WEB_DIST;
const std::string gateway = VELM_GATEWAY_ORIGIN;

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string hash_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char text[64];
  int n = EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n)) + "'";
}

/// The directives of a policy, by name.
std::vector<std::string> directives(const std::string& policy) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    parts.push_back(policy.substr(start, end - start));
    start = end + 2;
  }
  return parts;
}

std::string directive(const std::string& policy, const std::string& name) {
  for (const auto& d : directives(policy)) {
    if (d.rfind(name + " ", 0) == 0) return d;
  }
  return "";
}

struct built_file {
  std::string path, sha, type;
  std::size_t size;
};

std::vector<built_file> build_output() {
  std::vector<built_file> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_file(entry.path());
    files.push_back({"/" + fs::relative(entry.path(), dist).generic_string(), sha256_hex(bytes), "", bytes.size()});
  }
  return files;
}

void check_host(const std::string& program, const std::string& binding, const std::string& shot, bool close_by_page) {
  profile p;
  velm::test::host host(p, {program});
  ASSERT_NO_FATAL_FAILURE(host.start());

  // The table was embedded from the front-end build; a later front-end build needs a host rebuild.
  const auto release = json::parse(read_file(dist / "release.json"));
  ASSERT_EQ(host.eval("return globalThis.__VELM_PACKAGED_RELEASE__;"), release["id"])
      << "web/dist changed after this host was built: rebuild the host";

  // Every table path answers the bytes of the build output.
  const auto files = build_output();
  json paths = json::array();
  for (const auto& f : files) paths.push_back(f.path);
  json served = host.eval(
      "const out = {}; for (const p of " + paths.dump() +
      ") { const r = await fetch(p); const b = new Uint8Array(await r.arrayBuffer());"
      " const d = new Uint8Array(await crypto.subtle.digest('SHA-256', b));"
      " out[p] = { status: r.status, size: b.length, type: r.headers.get('content-type'),"
      " csp: r.headers.get('content-security-policy'),"
      " sha: Array.from(d, (x) => x.toString(16).padStart(2, '0')).join('') }; } return out;");
  ASSERT_FALSE(served.contains("evalError")) << served.dump();
  std::set<std::string> script_hashes;
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    ASSERT_TRUE(served.contains(f.path));
    EXPECT_EQ(served[f.path]["status"], 200);
    EXPECT_EQ(served[f.path]["size"], f.size);
    EXPECT_EQ(served[f.path]["sha"], f.sha);
    if (f.path.ends_with(".js")) {
      EXPECT_EQ(served[f.path]["type"], "text/javascript;charset=utf-8");
      script_hashes.insert(hash_source(read_file(dist / f.path.substr(1))));
    }
  }
  json missing = host.eval("const r = await fetch('/no-such-file.js'); return r.status;");
  EXPECT_EQ(missing, 404);

  // The page's policy: one hash per JavaScript asset, and the connection sources.
  const std::string policy = served["/index.html"]["csp"].get<std::string>();
  const std::string script_src = directive(policy, "script-src");
  std::set<std::string> listed;
  std::size_t count = 0;
  for (std::size_t at = script_src.find("'sha256-"); at != std::string::npos;
       at = script_src.find("'sha256-", at + 1)) {
    listed.insert(script_src.substr(at, script_src.find('\'', at + 1) - at + 1));
    ++count;
  }
  EXPECT_EQ(count, script_hashes.size()) << script_src;
  EXPECT_EQ(listed, script_hashes) << script_src;
  EXPECT_EQ(directives(policy).size(), 11u) << policy;
  const std::string connect = directive(policy, "connect-src");
  if (binding.empty()) {
    EXPECT_EQ(connect, "connect-src 'self' " + gateway);
  } else {
    EXPECT_EQ(connect, "connect-src 'self' " + gateway + " " + binding + "/");
    EXPECT_TRUE(connect.ends_with(" " + binding + "/"));
  }

  // The page globals, the bridge, languages and the new-window refusal.
  json globals = host.eval(
      "return { release: globalThis.__VELM_PACKAGED_RELEASE__, relay: globalThis.__VELM_NATIVE_RELAY__,"
      " invoke: typeof globalThis.__VELM_INVOKE__, language: navigator.language,"
      " opened: window.open('http://127.0.0.1:9/') === null };");
  EXPECT_EQ(globals["release"], release["id"]);
  EXPECT_EQ(globals["relay"], binding);
  EXPECT_EQ(globals["invoke"], "function");
  EXPECT_EQ(globals["language"], "fr");
  EXPECT_EQ(globals["opened"], true);
  json bridge = host.eval(
      "const answer = async (c, a) => { try { return { value: await __VELM_INVOKE__(c, a) }; }"
      " catch (e) { return { failure: e, type: typeof e }; } };"
      " return [await answer('no_such_command', {}), await answer('writing_fullscreen', { leave: true }),"
      " await answer('writing_fullscreen', {}), await answer('Finish_close'),"
      " await answer('copy_permission', { id: 'f'.repeat(64) })];");
  EXPECT_EQ(bridge[0], json({{"failure", "Command no_such_command not found"}, {"type", "string"}}));
  EXPECT_EQ(bridge[1], json({{"value", nullptr}}));
  EXPECT_EQ(bridge[2]["type"], "string") << bridge.dump();
  EXPECT_EQ(bridge[3], json({{"failure", "Command Finish_close not found"}, {"type", "string"}}));
  // A task command answers from the run time's threads: the reply hops back to the main thread.
  EXPECT_TRUE(bridge[4] == json({{"value", false}}) || bridge[4]["type"] == "string") << bridge.dump();
  json sealed = host.eval(
      "const before = globalThis.__VELM_INVOKE__; try { globalThis.__VELM_INVOKE__ = 1; } catch {}"
      " try { delete globalThis.__VELM_INVOKE__; } catch {}"
      " try { Object.defineProperty(globalThis, '__VELM_INVOKE__', { value: 2 }); } catch {}"
      " return globalThis.__VELM_INVOKE__ === before && typeof before === 'function';");
  EXPECT_EQ(sealed, true) << "the invoke function is read-only";

  // A refused navigation leaves the document where it is.
  json refused = host.eval(
      "globalThis.__velmMarker = 1; location.assign('http://127.0.0.1:9/');"
      " await new Promise((r) => setTimeout(r, 1500)); return [location.href, globalThis.__velmMarker];");
  EXPECT_EQ(refused, json::array({"velm://localhost/index.html", 1}));

  // A screenshot to look at; the window then closes as the window manager would close it.
  EXPECT_TRUE(screenshot(shot));
  // The one framework command the capability grants is a close request from "main"; others are unknown.
  json other = host.eval(
      "try { await __VELM_INVOKE__('plugin:window|minimize'); return 'resolved'; } catch (e) { return e; }");
  EXPECT_EQ(other, "Command plugin:window|minimize not found");
  if (close_by_page) {
    host.send("EVAL 0 __VELM_INVOKE__('plugin:window|close'); return true;");
  } else {
    host.send("CLOSE");
  }
  auto code = host.wait_exit(30s);
  ASSERT_TRUE(code.has_value()) << "the host did not end after the close request";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(fs::is_directory(p.root() / "data" / "app.velm.writer")) << "the persistent profile";
}

}  // namespace

TEST(DesktopHost, ServesTheBuildWithoutRelay) {
  check_host(default_host_program(), "", "velm-desktop-without-relay.png", false);
}

TEST(DesktopHost, ServesTheBuildWithBoundRelay) {
  // This one closes through the framework command the page may call.
  check_host(VELM_HOST_WITH_RELAY, VELM_TEST_RELAY_BINDING, "velm-desktop-with-relay.png", true);
}

// ---------------------------------------------------------------------------------------------
// Page start-up inside the host: from an empty profile to the writing view, and the work kept
// across a close and a new start on the same profile.

namespace {

/// The catalog without decrypting it: how many works it lists, the sample reservations, and how
/// many works have a journal of their own (the first work keeps the older single journal).
const std::string catalog_shape = R"JS(
  const names = (await indexedDB.databases()).map((d) => d.name);
  const shape = await new Promise((resolve, reject) => {
    const request = indexedDB.open('velm-library-local-v1');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const database = request.result;
      const transaction = database.transaction(['books', 'metadata'], 'readonly');
      const books = transaction.objectStore('books').count();
      const keys = transaction.objectStore('metadata').getAllKeys();
      transaction.oncomplete = () => {
        database.close();
        resolve({ books: books.result, reservations: keys.result.filter((k) => k.startsWith('example/')).sort() });
      };
    };
  });
  shape.journals = names.filter((n) => n.startsWith('velm-work-')).length;
  return shape;)JS";

const json two_samples_listed = {
    {"books", 3}, {"reservations", {"example/literary-sample-v1", "example/screenplay-sample-v1"}}, {"journals", 2}};

/// Polls the catalog until it shows the first work and the two samples; the last shape otherwise.
json samples_listed(velm::test::host& host) { return host.settles_to(catalog_shape, two_samples_listed, 20s); }

}  // namespace

TEST(DesktopHost, StartsFromAnEmptyProfileToTheWritingView) {
  profile p;
  {
    velm::test::host host(p);
    ASSERT_NO_FATAL_FAILURE(host.start());
    ASSERT_TRUE(host.eventually(writing_view)) << host.eval("return document.getElementById('app').innerText;").dump();
    json view = host.eval(
        "return { ready: globalThis.__VELM_CLOSE_HANDLER_READY__, title: document.querySelector('.writing-title').textContent,"
        " save: document.querySelector('.save-state').className, home: document.querySelector('a.atelier-home').title,"
        " toggle: document.querySelector('.fullscreen-toggle').getAttribute('aria-label') };");
    EXPECT_EQ(view["ready"], true) << view.dump();
    EXPECT_EQ(view["title"], "Nouvel ouvrage");
    EXPECT_EQ(view["home"], "velm.app");
    EXPECT_EQ(view["toggle"], "Passer en plein écran");
    // Typing goes through the editor's own input handling, then the Writer saves it.
    json typed = host.eval(
        "const content = document.querySelector('.editor-host .cm-content'); content.focus();"
        " document.execCommand('insertText', false, 'Écrit dans la fenêtre');"
        " return content.textContent;");
    EXPECT_NE(typed.get<std::string>().find("Écrit dans la fenêtre"), std::string::npos) << typed.dump();
    EXPECT_TRUE(host.eventually("return document.querySelector('.save-state').classList.contains('saved');"));
    // The samples are installed beside the first work at its opening.
    EXPECT_EQ(samples_listed(host), two_samples_listed);

    // A reload of the page opens the same work with the text typed.
    ASSERT_EQ(host.eval("globalThis.__velmBeforeReload = true; setTimeout(() => location.reload(), 0); return true;"), true);
    ASSERT_TRUE(host.eventually("return !globalThis.__velmBeforeReload && document.readyState === 'complete' &&"
                                 " globalThis.__VELM_CLOSE_HANDLER_READY__ === true &&"
                                 " document.querySelector('.editor-host .cm-content') !== null;"));
    EXPECT_EQ(host.eval("return [document.querySelector('.writing-title').textContent,"
                        " document.querySelector('.editor-host .cm-content').textContent];"),
              json::array({"Nouvel ouvrage", "Écrit dans la fenêtre"}));

    // Two frames, so the screenshot shows what the page drew.
    host.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    EXPECT_TRUE(screenshot("velm-desktop-startup.png"));
    host.send("CLOSE");
    auto code = host.wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << "the host did not end after the close request";
    EXPECT_EQ(*code, 0);
  }
  {
    velm::test::host host(p);
    ASSERT_NO_FATAL_FAILURE(host.start());
    ASSERT_TRUE(host.eventually(writing_view));
    EXPECT_TRUE(host.eventually("return document.querySelector('.editor-host .cm-content').textContent"
                           ".includes('Écrit dans la fenêtre');",
                           5s))
        << "the work typed before the close";
    EXPECT_EQ(samples_listed(host), two_samples_listed) << "no sample is installed twice";
    host.send("CLOSE");
    auto code = host.wait_exit(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
  }
}

TEST(DesktopHost, ASetupStepThatThrowsStopsTheProgramWith101) {
  profile p;
  velm::test::host host(p, {VELM_HOST_SETUP_THROWS});
  EXPECT_EQ(host.wait_exit(60s), std::optional<int>(101));
  EXPECT_TRUE(host.error_output_has("Failed to setup app: the setup step threw for the test")) << host.error_output();
  EXPECT_EQ(host.line(0ms), std::nullopt);
}
