/*
 * Runs a program on a throw-away profile and drives its page through lines on its standard
 * streams. A host object spawns the program, and a reader thread drains both output pipes into
 * buffers guarded by one lock; callers wait on a condition variable for a line or a text to
 * arrive. Page scripts go out as numbered requests, and the other page calls are built on that one
 * exchange. Call start before the first script, and let the host object go before its profile,
 * whose destructor reaps any child and would take the host's exit status.
 */
#include "desktop_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velm::test {

namespace {

using clock = std::chrono::steady_clock;

/// Adopts the orphans of the programs this process starts, so none outlives the test unseen.
void adopt_orphans() {
  // The static makes the call happen once per process. Without it orphans would pass to init or
  // another reaper, where descendants(getpid()) no longer finds them.
  static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)done;
}

// A descriptor of -1 means that stream was not piped.
struct spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

/// Starts `argv` with `env`; the streams chosen become pipes (standard error may stay ours).
spawned spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool with_input,
              bool with_errors) {
  adopt_orphans();
  int in[2] = {-1, -1}, out[2], err[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of every program started later; one that inherited a
  // write end would hold the pipe open after its owner ended. The dup2 actions below clear the
  // flag on the copies the new program is meant to have.
  if ((with_input && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
      (with_errors && pipe2(err, O_CLOEXEC) != 0))
    throw std::runtime_error("no pipe for the program");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (with_input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (with_errors) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // posix_spawn wants mutable char pointers, so the texts are copied first and pointed into
  // afterwards.
  std::vector<std::string> arg_text = argv, env_text = env;
  std::vector<char*> args, envp;
  for (auto& a : arg_text) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  spawned s;
  const int failed = posix_spawn(&s.pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The program has its own copies by now. Ours must close, or reading its output would never
  // reach an end; doing it before the failure check covers both outcomes.
  for (int fd : {in[0], out[1], err[1]})
    if (fd >= 0) close(fd);
  if (failed != 0) throw std::runtime_error("could not start " + argv[0]);
  s.in = in[1];
  s.out = out[0];
  s.err = err[0];
  return s;
}

std::vector<std::string> this_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

/// This process's table: pid, parent, command name.
struct process_entry {
  pid_t pid, parent;
  std::string name;
  char state;
};

// Takes a snapshot from /proc/<pid>/stat, whose text starts "pid (name) state parent".
std::vector<process_entry> processes() {
  std::vector<process_entry> table;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // A name may itself hold spaces and parentheses, so it runs from the first '(' to the last
    // ')'. In "42 (a) b) S 7" the last ')' is at 8, which puts the state at 10 and the parent at
    // 12, and the name is "a) b".
    const auto open = stat.find('('), close = stat.rfind(')');
    // A process that ended since the listing reads as empty text and is skipped here.
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    table.push_back({static_cast<pid_t>(std::stoi(id)), static_cast<pid_t>(std::stoi(stat.substr(close + 4))),
                     stat.substr(open + 1, close - open - 1), stat[close + 2]});
  }
  return table;
}

}  // namespace

std::string read_file(const fs::path& path) {
  // Through the stream's own reads, which turn a failed read into a state: a file of /proc whose
  // process just ended fails with ESRCH mid-read, and a stream buffer iterator throws on that.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  if (in) text << in.rdbuf();
  return text.str();
}

// The command's exit status is dropped, so a failure shows at most as missing output.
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

fs::path shot_path(const std::string& name) {
  const char* folder = std::getenv("VELM_TEST_SHOTS");
  // A variable that is set but empty counts as unset.
  const fs::path dir = folder && *folder ? fs::path(folder) : fs::temp_directory_path();
  fs::create_directories(dir);
  return dir / name;
}

bool screenshot(const std::string& name) {
  const fs::path shot = shot_path(name);
  if (std::system(("import -window root '" + shot.string() + "'").c_str()) != 0) return false;
  std::error_code ignored;
  return fs::file_size(shot, ignored) > 0;
}

// Walks the tree breadth first over one snapshot: `below` grows while the index runs through it.
// With 11 under 10 and 12 under 11, a search from 10 visits 10, 11 and 12. The name filters only
// what is reported, so a matching process is found below one that does not match. The parent
// itself is not reported.
std::vector<pid_t> descendants(pid_t parent, const std::string& name) {
  const auto table = processes();
  std::vector<pid_t> below{parent}, found;
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const auto& p : table) {
      if (p.parent != below[i]) continue;
      below.push_back(p.pid);
      if (p.name.rfind(name, 0) == 0) found.push_back(p.pid);
    }
  }
  return found;
}

bool end_descendants(std::chrono::milliseconds deadline) {
  const auto until = clock::now() + deadline;
  while (true) {
    // Ended children stay in /proc as zombies until they are reaped, so without this loop the list
    // below would never become empty. It takes the status of any child, including one that
    // host::wait_exit has not collected yet.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const auto left = descendants(getpid());
    if (left.empty()) return true;
    if (clock::now() >= until) {
      for (pid_t p : left) kill(p, SIGKILL);
      // Blocks until no child is left, so nothing killed above remains as a zombie.
      while (waitpid(-1, nullptr, 0) > 0) {
      }
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
}

profile::profile() {
  // mkdtemp writes the chosen name over the X's, so it needs a string of its own to change.
  std::string pattern = (fs::temp_directory_path() / "velm-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no profile folder");
  root_ = pattern;
  for (const char* dir : {"config", "data/applications", "cache", "system", "home", "downloads"})
    fs::create_directories(root_ / dir);
  // Points the user's download folder into the profile, so that saved files do not land in the
  // real one.
  std::ofstream(root_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
}

profile::~profile() {
  // WebKit's helpers may still be writing the profile's databases after the host ended.
  end_descendants();
  std::error_code ignored;
  // Files cannot be deleted from a folder without write permission, so a download folder made
  // read-only is opened again before the removal.
  fs::permissions(downloads(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

// Three files work together: a script that appends its first argument to opened.txt, a desktop
// entry that runs it with the URL in place of %u, and a default list that names this entry for
// http and https.
void profile::install_default_browser() const {
  const fs::path recorder = root_ / "record-url";
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root_ / "opened.txt").string() << "'\n";
  fs::permissions(recorder, fs::perms::owner_all);
  std::ofstream(root_ / "data/applications/velm-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\nExec=" << recorder.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
  std::ofstream(root_ / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=velm-test-browser.desktop\n"
         "x-scheme-handler/http=velm-test-browser.desktop\n";
}

// Reads the whole record again on every call and gives an empty list while nothing was opened. The
// script runs as a process of its own, so poll for a URL instead of asking once.
std::vector<std::string> profile::urls_opened() const {
  std::vector<std::string> urls;
  std::ifstream in(root_ / "opened.txt");
  for (std::string line; std::getline(in, line);) urls.push_back(line);
  return urls;
}

// The inherited XDG_, GSETTINGS_ and HOME entries are left out so they cannot compete with the
// profile's. That also drops ones not replaced here, such as XDG_RUNTIME_DIR. The schema folder is
// named outright because XDG_DATA_DIRS now points at an empty folder.
std::vector<std::string> profile::environment() const {
  std::vector<std::string> env = {
      "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
      "XDG_CACHE_HOME=" + (root_ / "cache").string(),   "XDG_DATA_DIRS=" + (root_ / "system").string(),
      "XDG_CONFIG_DIRS=" + (root_ / "system").string(), "GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas",
      "HOME=" + (root_ / "home").string()};
  for (const auto& entry : this_environment()) {
    if (entry.rfind("XDG_", 0) != 0 && entry.rfind("GSETTINGS_", 0) != 0 && entry.rfind("HOME=", 0) != 0)
      env.push_back(entry);
  }
  return env;
}

std::string default_host_program() { return VELM_HOST_UNDER_TEST; }

// argv[0] must be a path, as PATH is not searched. The thread starts in the body, when the lock
// and flags it uses, declared after it, are already initialised.
host::host(const profile& p, std::vector<std::string> argv) {
  const spawned s = spawn(argv, p.environment(), true, true);
  pid_ = s.pid;
  to_ = s.in;
  reader_ = std::thread([this, out = s.out, err = s.err] { read_streams(out, err); });
}

host::~host() {
  // Ends the program as the page would, so the webview's own processes end with it.
  if (!exit_code_) {
    const std::string request = "DESTROY\n";
    // A failed write or 15 seconds without an exit leads to a kill, so the destructor does not
    // wait on a stuck program for ever.
    if (write(to_, request.data(), request.size()) < 0 || !wait_exit(15s)) {
      kill(pid_, SIGKILL);
      (void)wait_exit(15s);
    }
  }
  close(to_);
  {
    std::lock_guard l(lock_);
    out_open_ = err_open_ = false;  // the reader stops at its next turn
  }
  // The thread uses this object's members and must end before they do. It may need up to one poll
  // timeout to notice the flags.
  reader_.join();
}

void host::read_streams(int out, int err) {
  std::string echo;  // standard error goes on to ours line by line, marked as the host's
  while (true) {
    {
      std::lock_guard l(lock_);
      if (!out_open_ && !err_open_) break;
    }
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    // The 100 ms limit brings the loop back to the flags even when nothing arrives, which matters
    // when a helper process keeps a pipe open.
    if (poll(fds, 2, 100) <= 0) continue;
    char chunk[65536];
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up leads to a read of 0, which marks the stream
      // closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      std::lock_guard l(lock_);
      if (n <= 0) {
        (i == 0 ? out_open_ : err_open_) = false;
        continue;
      }
      (i == 0 ? out_ : err_).append(chunk, static_cast<std::size_t>(n));
      if (i == 1) {
        echo.append(chunk, static_cast<std::size_t>(n));
        // Whole lines are echoed; a last piece without a line feed is kept in err_ but not echoed.
        for (auto nl = echo.find('\n'); nl != std::string::npos; nl = echo.find('\n')) {
          std::cerr << "[host " << pid_ << "] " << echo.substr(0, nl + 1);
          echo.erase(0, nl + 1);
        }
      }
    }
    changed_.notify_all();
  }
  close(out);
  close(err);
  changed_.notify_all();
}

// Removes the line it returns: with "READY\nRESULT 1 5\n" buffered it answers "READY" and leaves
// the rest. Text without a line feed is not returned, even at the end of the stream. A deadline
// already past still gets one look at the buffer.
std::optional<std::string> host::line(std::chrono::milliseconds deadline) {
  std::unique_lock l(lock_);
  std::size_t nl = std::string::npos;
  changed_.wait_for(l, deadline, [&] { return (nl = out_.find('\n')) != std::string::npos || !out_open_; });
  if (nl == std::string::npos) return std::nullopt;
  std::string text = out_.substr(0, nl);
  out_.erase(0, nl + 1);
  return text;
}

// Consumes nothing, so text that arrived earlier matches too. The second search is needed because
// the wait also ends when the stream closes.
bool host::error_output_has(const std::string& text, std::chrono::milliseconds deadline) {
  std::unique_lock l(lock_);
  return changed_.wait_for(l, deadline, [&] { return err_.find(text) != std::string::npos || !err_open_; }) &&
         err_.find(text) != std::string::npos;
}

std::string host::error_output() const {
  std::lock_guard l(lock_);
  return err_;
}

void host::send(const std::string& request) {
  const std::string text = request + "\n";
  if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("the program no longer reads its input");
}

// The first call with "return 2;" sends "EVAL 1 return 2;" and takes "RESULT 1 2" as the number 2.
// Lines that are not the answer are discarded, so do not mix this with line() for output you still
// need, nor call it from two threads.
json host::eval(std::string body, std::chrono::milliseconds deadline) {
  for (char& c : body)
    if (c == '\n') c = ' ';  // one request per line; the bodies hold no line comments
  const std::string id = std::to_string(++evals_);
  send("EVAL " + id + " " + body);
  // The space after the id keeps request 1 from accepting the answer of request 12.
  const std::string result = "RESULT " + id + " ", error = "ERROR " + id + " ";
  const auto until = clock::now() + deadline;
  // Answers of earlier requests that came late are passed over.
  while (auto reply = line(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()))) {
    if (reply->rfind(result, 0) == 0) return json::parse(reply->substr(result.size()));
    if (reply->rfind(error, 0) == 0) return json{{"evalError", reply->substr(error.size())}};
  }
  return json{{"evalError", "no answer"}};
}

// The command is quoted as a JSON string, while args_js is pasted in as a JavaScript expression. A
// rejected call gives "failure"; "evalError" means the script itself got no proper answer.
json host::invoke(const std::string& command, const std::string& args_js) {
  return eval("try { return { value: await __VELM_INVOKE__(" + json(command).dump() + ", " + args_js +
              ") }; } catch (e) { return { failure: e }; }");
}

bool host::eventually(const std::string& condition, std::chrono::milliseconds deadline) {
  // Only the boolean true counts; a truthy 1 or "yes" keeps the polling going.
  return settles_to(condition, true, deadline) == json(true);
}

json host::settles_to(const std::string& body, const json& expected, std::chrono::milliseconds deadline) {
  const auto until = clock::now() + deadline;
  json last;
  while (true) {
    // A script sent while a navigation replaces the document may never be answered: ask again.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
    // Each try gets between 1 and 10 seconds: with 0.2 left it still gets 1, so the call can end a
    // little after its deadline. The body may run many times and should be harmless to repeat.
    last = eval(body, std::clamp<std::chrono::milliseconds>(left, 1s, 10s));
    if (last == expected || clock::now() >= until) return last;
    std::this_thread::sleep_for(50ms);
  }
}

// Has to come before any eval, which would discard the READY line. READY must also be the first
// line the program prints.
void host::start() {
  const auto ready = line(120s);
  if (ready != std::optional<std::string>("READY"))
    throw std::runtime_error("the host never said READY: " + error_output());
  if (!eventually("return location.href === 'velm://localhost/index.html' && document.readyState === 'complete';", 60s))
    throw std::runtime_error("the page never loaded");
}

std::optional<int> host::wait_exit(std::chrono::milliseconds deadline) {
  // A process can be reaped just once, so the code is remembered for later calls and for the
  // destructor.
  if (exit_code_) return exit_code_;
  const auto until = clock::now() + deadline;
  while (true) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Death by signal is reported as shells do, 128 plus the number: SIGKILL, 9, gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What it wrote last is read too (its webview processes may hold the pipes a moment).
      std::unique_lock l(lock_);
      changed_.wait_for(l, 2s, [&] { return !out_open_ && !err_open_; });
      return exit_code_;
    }
    if (clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// Searches at least once, even with a deadline of zero.
std::string visible_window(std::chrono::milliseconds deadline) {
  const auto until = clock::now() + deadline;
  while (true) {
    std::string id = run("xdotool search --onlyvisible --name '^VELM$' 2>/dev/null | head -n 1");
    if (!id.empty() || clock::now() >= until) return id;
    std::this_thread::sleep_for(50ms);
  }
}

bool close_by_window_manager() {
  const std::string id = visible_window();
  if (id.empty()) return false;
  // --sync waits until the window is active, so that the key press goes to it and not to whatever
  // had the focus before.
  return std::system(("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4").c_str()) == 0;
}

// Waits for the window as visible_window does, up to its default 20 seconds, before answering with
// an empty string.
std::string window_state() {
  const std::string id = visible_window();
  return id.empty() ? "" : run("xprop -id " + id + " _NET_WM_STATE 2>/dev/null");
}

}  // namespace velm::test
