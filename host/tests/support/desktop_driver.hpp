// The one driver of the desktop tests and the start-up benchmark: a profile folder of its own per
// test, the test build of the host (host/tests/desktop/host_under_test.cpp) or any other program
// started on it with pipes on its standard streams, the page reached through the test hook, and
// the window found and closed as the window manager would close it.
//
// Every process a test starts is its own to end: this process adopts the orphans of the programs
// it starts (WebKit's helpers outlive the host a moment), and a profile folder is removed only once
// every one of them has ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velm::test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path);

/// A page body answering whether the workshop shows its writing view with its close handler ready.
inline const std::string writing_view =
    "return globalThis.__VELM_CLOSE_HANDLER_READY__ === true &&"
    " document.querySelector('.editor-host .cm-content') !== null;";

/// Standard output of a shell command, trimmed of its last line feeds.
std::string run(const std::string& command);

/// Where screenshots go: $VELM_TEST_SHOTS (the build's folder), else the temporary folder.
fs::path shot_path(const std::string& name);

/// Takes a screenshot of the whole display; whether it was written.
bool screenshot(const std::string& name);

/// Polls `condition` until it holds; whether it did within `deadline`.
template <class Condition>
bool wait_for(Condition condition, std::chrono::milliseconds deadline = 20s) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

/// The process ids below `parent` (any depth) whose command name starts with `name`.
std::vector<pid_t> descendants(pid_t parent, const std::string& name = "");

/// Waits until every descendant of this process has ended (reaping the orphans it adopted), at
/// most `deadline`; what is left then is killed. Answers whether all ended by themselves.
bool end_descendants(std::chrono::milliseconds deadline = 30s);

/// A folder of its own: the XDG folders, a home, a download folder and the system's data folders
/// hidden (no MIME database: the host must not need it). Removed when the object goes, once every
/// process this test started has ended.
class profile {
 public:
  profile();
  ~profile();
  profile(const profile&) = delete;
  profile& operator=(const profile&) = delete;

  const fs::path& root() const { return root_; }
  fs::path downloads() const { return root_ / "downloads"; }

  /// A stand-in default browser that records every URL it is handed (see `urls_opened`).
  void install_default_browser() const;
  std::vector<std::string> urls_opened() const;

  /// The environment of a program started on this profile.
  std::vector<std::string> environment() const;

 private:
  fs::path root_;
};

/// The program the tests drive unless they name another (the host's test build without relay).
std::string default_host_program();

/// A program started on a profile, its standard output read line by line and its standard error
/// kept (and echoed to this process's, so a failing test shows it).
class host {
 public:
  explicit host(const profile& p, std::vector<std::string> argv = {default_host_program()});
  ~host();
  host(const host&) = delete;
  host& operator=(const host&) = delete;

  pid_t pid() const { return pid_; }

  /// The next line of standard output, or nullopt after `deadline` or at its end.
  std::optional<std::string> line(std::chrono::milliseconds deadline = 30s);
  /// Waits until standard error holds `text`.
  bool error_output_has(const std::string& text, std::chrono::milliseconds deadline = 30s);
  std::string error_output() const;

  void send(const std::string& request);

  /// Runs an async function body in the page: its parsed JSON result, or {"evalError": text}.
  json eval(std::string body, std::chrono::milliseconds deadline = 60s);
  /// The answer of one bridge call: {"value": v} or {"failure": text}.
  json invoke(const std::string& command, const std::string& args_js = "undefined");
  /// Polls the page until `condition` (an async function body) answers true.
  bool eventually(const std::string& condition, std::chrono::milliseconds deadline = 30s);
  /// Polls `body` until it answers `expected`; the last answer otherwise.
  json settles_to(const std::string& body, const json& expected, std::chrono::milliseconds deadline = 10s);

  /// Waits for the test hook and the start page.
  void start();

  /// The exit code once the process ended within `deadline`.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline);

 private:
  void read_streams(int out, int err);

  pid_t pid_ = -1;
  int to_ = -1;
  std::thread reader_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::string out_, err_;
  bool out_open_ = true, err_open_ = true;
  std::optional<int> exit_code_;
  unsigned long evals_ = 0;
};

/// The id of the window titled "VELM" once the window manager shows it; empty after `deadline`.
/// GTK's unmapped window named after the program would match a case-blind search, so only visible
/// windows count.
std::string visible_window(std::chrono::milliseconds deadline = 20s);

/// Asks the window manager to close the window titled "VELM", as Alt+F4 does.
bool close_by_window_manager();

/// The window manager's state list of the window titled "VELM" (_NET_WM_STATE).
std::string window_state();


}  // namespace velm::test
