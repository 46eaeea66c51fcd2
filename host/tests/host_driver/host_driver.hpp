// Drives the test build of the host (host/tests/desktop/host_under_test.cpp) under a display: a
// profile of its own, its standard output read line by line, its standard error kept, its webview
// processes found, and the window closed as the window manager would close it.
#pragma once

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
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velm::test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Standard output of a shell command, trimmed of its last line feeds.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

/// A folder of its own per test: the host's XDG folders and its download folder. The system's
/// data folders are hidden (no MIME database either: the host must not need it).
struct profile {
  fs::path root = fs::temp_directory_path() / ("velm-host-driver-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  profile() {
    fs::remove_all(root);
    for (const char* dir : {"config", "data", "cache", "system", "home", "downloads"})
      fs::create_directories(root / dir);
    std::ofstream(root / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
  }
  ~profile() {
    std::error_code ignored;
    fs::permissions(downloads(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
  }
  fs::path downloads() const { return root / "downloads"; }

  std::vector<std::string> environment() const {
    std::vector<std::string> env = {
        "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(),   "XDG_DATA_DIRS=" + (root / "system").string(),
        "XDG_CONFIG_DIRS=" + (root / "system").string(), "HOME=" + (root / "home").string()};
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("XDG_", 0) != 0 && entry.rfind("HOME=", 0) != 0) env.push_back(entry);
    }
    return env;
  }
};

/// The process ids below `parent` (any depth) whose command name starts with `name`.
inline std::vector<pid_t> descendants(pid_t parent, const std::string& name) {
  std::vector<std::pair<pid_t, pid_t>> table;  // pid, parent
  std::vector<std::pair<pid_t, std::string>> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    const pid_t pid = std::stoi(id);
    table.push_back({pid, static_cast<pid_t>(std::stoi(stat.substr(close + 4)))});
    names.push_back({pid, stat.substr(open + 1, close - open - 1)});
  }
  std::vector<pid_t> below{parent}, found;
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (std::size_t j = 0; j < table.size(); ++j) {
      if (table[j].second != below[i]) continue;
      below.push_back(table[j].first);
      if (names[j].second.rfind(name, 0) == 0) found.push_back(table[j].first);
    }
  }
  return found;
}

/// The test build of the host, driven over its standard input and output.
class host {
 public:
  explicit host(const profile& p) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[1], out[0], err[0]}) posix_spawn_file_actions_addclose(&actions, fd);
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
    close(err[1]);
    to_ = in[1];
    from_ = out[0];
    errors_ = err[0];
  }
  host(const host&) = delete;
  host& operator=(const host&) = delete;
  ~host() {
    // Ends the program as the page would, so the webview's own processes end with it.
    if (pid_ > 0 && !ended_) {
      const std::string request = "DESTROY\n";
      if (write(to_, request.data(), request.size()) < 0 || !wait_exit(10s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    close(to_);
    close(from_);
    close(errors_);
  }

  pid_t pid() const { return pid_; }

  /// The next line of standard output, or nullopt after `deadline` or at its end.
  std::optional<std::string> line(std::chrono::milliseconds deadline = 30s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (true) {
      if (auto nl = out_.find('\n'); nl != std::string::npos) {
        std::string text = out_.substr(0, nl);
        out_.erase(0, nl + 1);
        return text;
      }
      if (!out_open_ || !pump(until)) return std::nullopt;
    }
  }

  /// Waits until standard error holds `text`.
  bool error_output_has(const std::string& text, std::chrono::milliseconds deadline = 30s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (err_.find(text) == std::string::npos) {
      if (!pump(until)) return err_.find(text) != std::string::npos;
    }
    return true;
  }
  const std::string& error_output() const { return err_; }

  void send(const std::string& request) {
    const std::string text = request + "\n";
    EXPECT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  /// Runs an async function body in the page: its JSON result, or {"evalError": text}.
  json eval(std::string body) {
    for (char& c : body)
      if (c == '\n') c = ' ';  // one request per line; the bodies hold no line comments
    send("EVAL " + body);
    while (auto reply = line()) {
      if (reply->rfind("RESULT ", 0) == 0) return json::parse(reply->substr(7));
      if (reply->rfind("ERROR ", 0) == 0) return json{{"evalError", reply->substr(6)}};
    }
    return json{{"evalError", "no answer"}};
  }

  /// Polls the page until `condition` (an async function body) answers true.
  bool eventually(const std::string& condition, int attempts = 300) {
    for (int i = 0; i < attempts; ++i) {
      if (eval(condition) == json(true)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  /// Waits for the test hook and the start page.
  void start() {
    ASSERT_EQ(line(60s), std::optional<std::string>("READY"));
    ASSERT_TRUE(eventually("return location.href === 'velm://localhost/index.html' && document.readyState === 'complete';"))
        << "the page never loaded";
  }

  /// The exit code once the process ended within `deadline`.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        // What it wrote last is read too (its webview processes may hold the pipes a moment).
        const auto drained = std::chrono::steady_clock::now() + 2s;
        while ((out_open_ || err_open_) && pump(drained)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  /// Reads what is there on standard output or error; false after `until` or once both ended.
  bool pump(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (!out_open_ && !err_open_)) return false;
    pollfd fds[2] = {{out_open_ ? from_ : -1, POLLIN, 0}, {err_open_ ? errors_ : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return true;
    char chunk[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        (i == 0 ? out_ : err_).append(chunk, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? out_open_ : err_open_) = false;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1, errors_ = -1;
  std::string out_, err_;
  bool out_open_ = true, err_open_ = true;
  bool ended_ = false;
};

/// The id of the window titled "VELM" once the window manager shows it (on a busy machine it
/// maps the window a while after the page loaded); empty after `deadline`. Names are compared
/// ignoring case, so GTK's unmapped window named after the program would match too.
inline std::string visible_window(std::chrono::milliseconds deadline = 10s) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    std::string id = run("xdotool search --onlyvisible --name '^VELM$' 2>/dev/null | head -n 1");
    if (!id.empty() || std::chrono::steady_clock::now() >= until) return id;
    std::this_thread::sleep_for(50ms);
  }
}

/// Asks the window manager to close the window titled "VELM", as Alt+F4 does.
inline bool close_by_window_manager() {
  const std::string id = visible_window();
  if (id.empty()) return false;
  return std::system(("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4").c_str()) == 0;
}

}  // namespace velm::test
