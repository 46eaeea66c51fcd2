// The desktop host under a display (run by xvfb_test.sh): starts it, drives the page through the
// test hook, checks what the webview was served, takes a screenshot and closes the window.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

extern char** environ;

namespace {

const fs::path dist = VELM_WEB_DIST;
const std::string gateway = VELM_GATEWAY_ORIGIN;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

/// One host process with pipes on its standard input and output.
class host_process {
 public:
  host_process(const std::string& program, const fs::path& home) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // A profile of its own: the test never touches the user's folders.
    std::vector<std::string> env_text = {"XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "XDG_DATA_HOME=" + (home / "data").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string()};
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("XDG_", 0) != 0) env_text.push_back(entry);
    }
    std::vector<char*> env;
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
  }

  ~host_process() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(to_host_);
    close(from_host_);
  }

  /// The next line, or nullopt after `deadline` or at the end of the output.
  std::optional<std::string> line(std::chrono::milliseconds deadline = 30s) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string text = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return text;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_host_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = read(from_host_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void send(const std::string& text) {
    std::string line = text + "\n";
    ASSERT_EQ(write(to_host_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  /// Runs an async function body in the page; its JSON result, or a failure message.
  json eval(const std::string& body) {
    send("EVAL " + body);
    while (auto reply = line()) {
      if (reply->rfind("RESULT ", 0) == 0) return json::parse(reply->substr(7));
      if (reply->rfind("ERROR ", 0) == 0) return json{{"evalError", reply->substr(6)}};
    }
    return json{{"evalError", "no answer"}};
  }

  /// The exit code, once the process ended within `deadline`.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int to_host_ = -1, from_host_ = -1;
  std::string buffer_;
  std::optional<int> exit_code_;
};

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

void wait_for_page(host_process& host, const std::string& wanted) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    json state = host.eval("return [location.href, document.readyState];");
    if (state == json::array({wanted, "complete"})) return;
    std::this_thread::sleep_for(100ms);
  }
  FAIL() << "the page never finished loading " << wanted;
}

void check_host(const std::string& program, const std::string& binding, const std::string& shot, bool close_by_page) {
  const fs::path home = fs::temp_directory_path() / ("velm-desktop-test-" + std::to_string(getpid()));
  fs::remove_all(home);
  for (const char* folder : {"config", "data", "cache"}) fs::create_directories(home / folder);
  host_process host(program, home);
  ASSERT_EQ(host.line(60s), std::optional<std::string>("READY"));
  ASSERT_NO_FATAL_FAILURE(wait_for_page(host, "velm://localhost/index.html"));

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
  const std::string command = "import -window root " + shot;
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_GT(fs::file_size(shot), 0u);
  // The one framework command the capability grants is a close request from "main"; others are unknown.
  json other = host.eval(
      "try { await __VELM_INVOKE__('plugin:window|minimize'); return 'resolved'; } catch (e) { return e; }");
  EXPECT_EQ(other, "Command plugin:window|minimize not found");
  if (close_by_page) {
    host.send("EVAL __VELM_INVOKE__('plugin:window|close'); return true;");
  } else {
    host.send("CLOSE");
  }
  auto code = host.wait_exit(30s);
  ASSERT_TRUE(code.has_value()) << "the host did not end after the close request";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(fs::is_directory(home / "data" / "app.velm.writer")) << "the persistent profile";
  fs::remove_all(home);
}

}  // namespace

TEST(DesktopHost, ServesTheBuildWithoutRelay) {
  check_host(VELM_HOST_WITHOUT_RELAY, "", "/tmp/velm-desktop-without-relay.png", false);
}

TEST(DesktopHost, ServesTheBuildWithBoundRelay) {
  // This one closes through the framework command the page may call.
  check_host(VELM_HOST_WITH_RELAY, VELM_TEST_RELAY_BINDING, "/tmp/velm-desktop-with-relay.png", true);
}

// ---------------------------------------------------------------------------------------------
// Page start-up inside the host: from an empty profile to the writing view, and the work kept
// across a close and a new start on the same profile.

namespace {

/// Polls the page until `condition` (an async function body answering a boolean) holds.
bool wait_until(host_process& host, const std::string& condition, int attempts = 300) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (host.eval(condition) == json(true)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

const std::string writing_view = "return document.querySelector('.editor-host .cm-content') !== null;";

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

std::string one_line(std::string body) {
  for (char& c : body)
    if (c == '\n') c = ' ';
  return body;
}

/// Polls the catalog until it shows the first work and the two samples; the last shape otherwise.
json samples_listed(host_process& host) {
  json shape;
  for (int attempt = 0; attempt < 100 && shape != two_samples_listed; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(100ms);
    shape = host.eval(one_line(catalog_shape));
  }
  return shape;
}

}  // namespace

TEST(DesktopHost, StartsFromAnEmptyProfileToTheWritingView) {
  const fs::path home = fs::temp_directory_path() / ("velm-desktop-startup-" + std::to_string(getpid()));
  fs::remove_all(home);
  for (const char* folder : {"config", "data", "cache"}) fs::create_directories(home / folder);
  {
    host_process host(VELM_HOST_WITHOUT_RELAY, home);
    ASSERT_EQ(host.line(60s), std::optional<std::string>("READY"));
    ASSERT_NO_FATAL_FAILURE(wait_for_page(host, "velm://localhost/index.html"));
    ASSERT_TRUE(wait_until(host, writing_view)) << host.eval("return document.getElementById('app').innerText;").dump();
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
    EXPECT_TRUE(wait_until(host, "return document.querySelector('.save-state').classList.contains('saved');"));
    // The samples are installed beside the first work at its opening.
    EXPECT_EQ(samples_listed(host), two_samples_listed);

    // A reload of the page opens the same work with the text typed.
    ASSERT_EQ(host.eval("globalThis.__velmBeforeReload = true; setTimeout(() => location.reload(), 0); return true;"), true);
    ASSERT_TRUE(wait_until(host, "return !globalThis.__velmBeforeReload && document.readyState === 'complete' &&"
                                 " globalThis.__VELM_CLOSE_HANDLER_READY__ === true &&"
                                 " document.querySelector('.editor-host .cm-content') !== null;"));
    EXPECT_EQ(host.eval("return [document.querySelector('.writing-title').textContent,"
                        " document.querySelector('.editor-host .cm-content').textContent];"),
              json::array({"Nouvel ouvrage", "Écrit dans la fenêtre"}));

    // Two frames, so the screenshot shows what the page drew.
    host.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    const std::string shot = "/tmp/velm-desktop-startup.png";
    EXPECT_EQ(std::system(("import -window root " + shot).c_str()), 0);
    EXPECT_GT(fs::file_size(shot), 0u);
    host.send("CLOSE");
    auto code = host.wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << "the host did not end after the close request";
    EXPECT_EQ(*code, 0);
  }
  {
    host_process host(VELM_HOST_WITHOUT_RELAY, home);
    ASSERT_EQ(host.line(60s), std::optional<std::string>("READY"));
    ASSERT_NO_FATAL_FAILURE(wait_for_page(host, "velm://localhost/index.html"));
    ASSERT_TRUE(wait_until(host, writing_view));
    EXPECT_TRUE(wait_until(host,
                           "return document.querySelector('.editor-host .cm-content').textContent"
                           ".includes('Écrit dans la fenêtre');",
                           50))
        << "the work typed before the close";
    EXPECT_EQ(samples_listed(host), two_samples_listed) << "no sample is installed twice";
    host.send("CLOSE");
    auto code = host.wait_exit(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
  }
  fs::remove_all(home);
}
