// The setup step and the inline commands in the real host (run by with_openbox.sh under Xvfb):
// page globals, window guards, the dispatcher's names, full screen, the opener and finish_close.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

extern char** environ;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Standard output of a shell command, trimmed of its last line feed.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

/// A folder of its own per test: the host's XDG folders, and a stand-in default browser that
/// records every URL it is handed.
struct profile {
  fs::path root = fs::temp_directory_path() / ("velm-setup-test-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  profile() {
    fs::remove_all(root);
    for (const char* dir : {"config", "data/applications", "cache", "system", "home", "downloads"})
      fs::create_directories(root / dir);
    std::ofstream(root / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (root / "downloads").string() << "\"\n";
  }
  ~profile() { fs::remove_all(root); }

  fs::path opened() const { return root / "opened.txt"; }

  void install_default_browser() const {
    const fs::path recorder = root / "record-url";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string() << "'\n";
    fs::permissions(recorder, fs::perms::owner_all);
    std::ofstream(root / "data/applications/velm-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=velm-test-browser.desktop\n"
           "x-scheme-handler/http=velm-test-browser.desktop\n";
  }

  /// The host's environment: its own XDG folders; the system's data folders are hidden, so only
  /// the stand-in browser (when installed) can take a URL, and the pages show without the MIME
  /// database since every scheme answer carries its own content type.
  std::vector<std::string> environment() const {
    std::vector<std::string> env = {
        "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(), "XDG_DATA_DIRS=" + (root / "system").string(),
        "XDG_CONFIG_DIRS=" + (root / "system").string(), "GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas",
        "HOME=" + (root / "home").string()};
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("XDG_", 0) != 0 && entry.rfind("GSETTINGS_", 0) != 0 && entry.rfind("HOME=", 0) != 0)
        env.push_back(entry);
    }
    return env;
  }

  std::vector<std::string> urls_opened() const {
    std::vector<std::string> urls;
    std::ifstream in(opened());
    for (std::string line; std::getline(in, line);) urls.push_back(line);
    return urls;
  }
};

/// The test build of the host, driven over its standard input and output.
class host {
 public:
  explicit host(const profile& p) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    auto env_text = p.environment();
    std::vector<char*> env;
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = VELM_HOST_UNDER_TEST;
    char* argv[] = {program.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~host() {
    // Ends the program the way the page would, so the webview's own processes end with it.
    if (pid_ > 0 && !ended_) {
      const std::string request = "DESTROY\n";
      if (write(to_, request.data(), request.size()) < 0 || !wait_exit(10s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    close(to_);
    close(from_);
  }

  std::optional<std::string> line(std::chrono::milliseconds deadline = 30s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string text = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return text;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  /// Runs an async function body in the page: its JSON result, or {"evalError": text}.
  json eval(std::string body) {
    // One request per line: the bodies here hold no line comments, so line feeds can become spaces.
    for (char& c : body)
      if (c == '\n') c = ' ';
    const std::string request = "EVAL " + body + "\n";
    EXPECT_EQ(write(to_, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    while (auto reply = line()) {
      if (reply->rfind("RESULT ", 0) == 0) return json::parse(reply->substr(7));
      if (reply->rfind("ERROR ", 0) == 0) return json{{"evalError", reply->substr(6)}};
    }
    return json{{"evalError", "no answer"}};
  }

  /// The answer of one bridge call: {"value": v} or {"failure": text}.
  json invoke(const std::string& command, const std::string& args_js = "undefined") {
    return eval("try { return { value: await __VELM_INVOKE__(" + json(command).dump() + ", " + args_js +
                ") }; } catch (e) { return { failure: e }; }");
  }

  void start() {
    ASSERT_EQ(line(60s), std::optional<std::string>("READY"));
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (eval("return [location.href, document.readyState];") ==
          json::array({"velm://localhost/index.html", "complete"}))
        return;
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "the page never loaded";
  }

  std::optional<int> wait_exit(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
  bool ended_ = false;
};

/// Whether the window manager shows the window titled "VELM" full screen.
bool shown_fullscreen() {
  const std::string id = run("xdotool search --onlyvisible --name '^VELM$' 2>/dev/null | head -n 1");
  return run("xprop -id " + id + " _NET_WM_STATE 2>/dev/null").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}

/// Waits for the window manager to apply the last request (it does so asynchronously, and on a
/// busy machine it may take seconds).
bool becomes_fullscreen(bool wanted) {
  for (int i = 0; i < 200; ++i) {
    if (shown_fullscreen() == wanted) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

int visible_windows() { return std::stoi(run("xdotool search --onlyvisible --name '' 2>/dev/null | wc -l")); }

const std::string release_id = json::parse(read_file(fs::path(VELM_WEB_DIST) / "release.json"))["id"];

TEST(DesktopSetup, PublishesReadOnlyGlobalsAndKeepsThePageHome) {
  profile p;
  p.install_default_browser();
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());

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
  EXPECT_EQ(globals["order"], json::array({"__VELM_PACKAGED_RELEASE__", "__VELM_NATIVE_RELAY__",
                                           "__VELM_NATIVE_ASSISTANCE__", "__VELM_NATIVE_COPIES__",
                                           "__VELM_NATIVE_EXPORT__"}));
  EXPECT_TRUE(fs::is_directory(p.root / "config/app.velm.writer/copy-grants-v1"));

  // New windows: window.open answers null, a target="_blank" link opens nothing, here or elsewhere.
  const int windows = visible_windows();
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
  const fs::path saved = p.root / "downloads" / "Été.md";
  for (int i = 0; i < 100 && !(fs::exists(saved) && fs::file_size(saved) == 6); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read_file(saved), std::string("# \xc3\xa9\x00\xff", 6));
  EXPECT_EQ(h.eval("return [location.href, globalThis.__velmMarker];"), json::array({"velm://localhost/index.html", 7}));

  // An own-origin navigation is allowed.
  json moved = h.eval("location.href = '/index.html?again'; return 1;");
  EXPECT_EQ(moved, 1);
  json arrived;
  for (int i = 0; i < 100 && arrived != json("velm://localhost/index.html?again"); ++i) {
    std::this_thread::sleep_for(100ms);
    arrived = h.eval("return document.readyState === 'complete' ? location.href : '';");
  }
  EXPECT_EQ(arrived, "velm://localhost/index.html?again");
  json still_there = h.eval("return globalThis.__VELM_NATIVE_ASSISTANCE__;");
  EXPECT_EQ(still_there, "desktop") << "the globals are defined in every document of the main frame";

  h.eval("__VELM_INVOKE__('finish_close'); return 1;");
  auto code = h.wait_exit(30s);
  ASSERT_TRUE(code) << "finish_close did not end the program";
  EXPECT_EQ(*code, 0);
}

TEST(DesktopSetup, DispatchesByExactNameAndChecksArgumentsFirst) {
  profile p;
  p.install_default_browser();
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());

  EXPECT_EQ(h.invoke("Finish_close"), json({{"failure", "Command Finish_close not found"}}));
  EXPECT_EQ(h.invoke("finish_close "), json({{"failure", "Command finish_close  not found"}}));
  EXPECT_EQ(h.invoke("writing_fullscreen", "{}"),
            json({{"failure", "invalid args `leave` for command `writing_fullscreen`: command writing_fullscreen "
                              "missing required key leave"}}));
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: 'yes' }"),
            json({{"failure", "invalid args `leave` for command `writing_fullscreen`: invalid type: string, "
                              "expected a boolean"}}));
  EXPECT_EQ(h.invoke("file_export_request", R"({ action: 'finish', body: '{"requestId":"0f8fad5b-d9cb-469f-a165-70867728950e"}' })"),
            json({{"failure", "VELM_FILE_EXPORT_FAILED"}}));
  EXPECT_EQ(h.invoke("assistance_request", "{}"), json({{"failure", "VELM_ASSISTANCE_HOST_UNAVAILABLE"}}));
  EXPECT_FALSE(shown_fullscreen());

  // Full screen: the window manager applies each request asynchronously.
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: true }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(false)) << "leaving when windowed stays windowed";
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: false }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(true));
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: false }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(false));
  // Two toggles in one turn of the page, before the window manager answers the first.
  json twice = h.eval(
      "return [await __VELM_INVOKE__('writing_fullscreen', { leave: false }),"
      " await __VELM_INVOKE__('writing_fullscreen', { leave: false })];");
  EXPECT_EQ(twice, json::array({nullptr, nullptr}));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(becomes_fullscreen(false)) << "two toggles end where they started";
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: false }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(true));
  EXPECT_EQ(h.invoke("writing_fullscreen", "{ leave: true }"), json({{"value", nullptr}}));
  EXPECT_TRUE(becomes_fullscreen(false));

  // The opener commands reach the default browser with the built addresses.
  EXPECT_EQ(h.invoke("open_velm_website"), json({{"value", nullptr}}));
  EXPECT_EQ(h.invoke("open_example_source"), json({{"value", nullptr}}));
  std::vector<std::string> urls;
  for (int i = 0; i < 100 && urls.size() < 2; ++i) {
    std::this_thread::sleep_for(50ms);
    urls = p.urls_opened();
  }
  EXPECT_EQ(urls, (std::vector<std::string>{VELM_WEBSITE_URL, VELM_EXAMPLE_SOURCE_URL}));
}

TEST(DesktopSetup, WithoutBrowserOrUsableGrantFolder) {
  profile p;
  // The grant folder exists beforehand as a link to a real directory.
  fs::create_directories(p.root / "elsewhere");
  fs::create_directories(p.root / "config/app.velm.writer");
  fs::create_directory_symlink(p.root / "elsewhere", p.root / "config/app.velm.writer/copy-grants-v1");
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());

  EXPECT_EQ(h.eval("return globalThis.__VELM_NATIVE_COPIES__;"), false);
  EXPECT_EQ(h.invoke("open_velm_website"), json({{"failure", "VELM_WEBSITE_UNAVAILABLE"}}));
  EXPECT_EQ(h.invoke("open_example_source"), json({{"failure", "VELM_EXAMPLE_SOURCE_UNAVAILABLE"}}));
  EXPECT_TRUE(fs::is_symlink(p.root / "config/app.velm.writer/copy-grants-v1")) << "setup leaves the link alone";
  EXPECT_TRUE(fs::is_empty(p.root / "elsewhere"));
}

}  // namespace
