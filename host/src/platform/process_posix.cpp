/*
 * Starts a program with posix_spawn and ties it to a pidfd and two pipes. spawn fills the
 * descriptors; write_input feeds one pipe, read_output_line drains the other, and poll, wait_exit
 * and kill_and_wait work on the pidfd. They share reaped_: once it is set, poll no longer asks the
 * kernel and kill_and_wait sends no signal. ignore_broken_pipes has to run before write_input
 * meets a closed pipe, since SIGPIPE ends a process by default.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef P_PIDFD
// Stays below the system headers: where they declare P_PIDFD as an enumerator, a macro defined
// earlier would break that declaration.
#define P_PIDFD 3
#endif

namespace velm::platform {
namespace {

status errno_failure(std::string_view what, int error) {
  return status::failure(std::string(what) + ": " + std::strerror(error));
}

// Resetting to -1 makes a second call do nothing, so the destructor can follow close_input or
// read_output_line without closing a number that was reused meanwhile.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfd_send_signal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// Matches whole names: "PATH" drops "PATH=/bin" but keeps "PATHS=x", because the byte after the
// name must be "=". That byte can be read, since strncmp has just matched all the bytes before it.
bool removed(const char* entry, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') return true;
  }
  return false;
}

// Ties both spawn objects to a scope, so that every return of spawn after this point destroys
// them.
struct spawn_attributes {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  spawn_attributes() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~spawn_attributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::unique_ptr<child_process> child_process::spawn(const spawn_options& options, status& error) {
  // Both pipes close on exec: the child gets only the ends duplicated onto its 0 and 1, so a
  // second child never holds the first one's input open.
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error = errno_failure("pipe", errno);
    return nullptr;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = errno_failure("pipe", errno);
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  spawn_attributes spawn;
  posix_spawn_file_actions_adddup2(&spawn.actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, out[1], 1);
  posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&spawn.actions, options.working_folder.c_str());
  // The child starts with default signal handling, whatever this process ignores.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  // The signal mask survives exec, so without an empty one the child would keep whatever the
  // calling thread has blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&spawn.attributes, &none);
  // The two sets above take effect only through these flags.
  posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The pointers borrow from `options` and `environ`, so both must stay unchanged until
  // posix_spawn returns. Both arrays end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (!removed(*e, options.removed_environment)) envp.push_back(*e);
  envp.push_back(nullptr);

  pid_t pid = -1;
  // Returns the error number itself rather than setting errno. The child's pipe ends are closed
  // here either way: with out[1] still open in this process, read_output_line would never see the
  // end of the output.
  const int spawned = ::posix_spawn(&pid, options.program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    error = errno_failure("spawn " + options.program, spawned);
    ::close(in[1]);
    ::close(out[0]);
    return nullptr;
  }
  std::unique_ptr<child_process> child(new child_process());
  child->pid_ = pid;
  child->input_ = in[1];
  child->output_ = out[0];
  // Only this process reaps its children, so the id still names this child here.
  child->pidfd_ = pidfd_open(pid);
  if (child->pidfd_ < 0) {
    // Reads errno before kill and waitpid can overwrite it. reaped_ is then set by hand, so that
    // the destructor does not use the missing pidfd.
    error = errno_failure("pidfd_open", errno);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    child->reaped_ = true;
    return nullptr;
  }
  return child;
}

child_process::~child_process() {
  if (!reaped_) kill_and_wait();
  close_fd(input_);
  close_fd(output_);
  close_fd(pidfd_);
}

// Blocks while the pipe is full. A write may take only part, so 3 of 10 bytes written leaves 7 for
// the next round. Empty `bytes` give true even after close_input.
bool child_process::write_input(std::string_view bytes) {
  while (!bytes.empty()) {
    if (input_ < 0) return false;
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void child_process::close_input() { close_fd(input_); }

std::optional<std::string> child_process::read_output_line(std::size_t max_bytes) {
  std::string line;
  char buffer[512];
  bool failed = output_ < 0;
  while (!failed && line.size() < max_bytes) {
    // Never asks for more than the limit leaves: with `max_bytes` 600 the first read wants 512
    // bytes and, if it gets them, the second wants 88.
    const std::size_t want = std::min(sizeof buffer, max_bytes - line.size());
    const ssize_t n = ::read(output_, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    const auto start = line.size();
    line.append(buffer, static_cast<std::size_t>(n));
    // Searches from `start`, since the earlier chunks held no "\n". Bytes after the line end are
    // dropped.
    if (const auto end = line.find('\n', start); end != std::string::npos) {
      line.resize(end);
      break;
    }
  }
  close_fd(output_);
  if (failed) return std::nullopt;
  return line;
}

child_process::run_state child_process::poll() {
  if (reaped_) return run_state::exited;
  // Zeroed because waitid with WNOHANG also returns 0 while the child runs; si_pid then stays 0,
  // which is how the two cases are told apart.
  siginfo_t info{};
  for (;;) {
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) == 0) break;
    if (errno == EINTR) continue;
    // No such child is left to wait for, so it counts as exited.
    if (errno == ECHILD) {
      reaped_ = true;
      return run_state::exited;
    }
    return run_state::unknown;
  }
  if (info.si_pid == 0) return run_state::running;
  reaped_ = true;
  return run_state::exited;
}

bool child_process::wait_exit(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (poll() != run_state::running) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The pidfd turns readable when the child exits.
    pollfd watch{pidfd_, POLLIN, 0};
    // `left` was rounded down to whole milliseconds, so one is added: with 249.6 ms left the call
    // sleeps up to 250 and does not wake just short of the deadline. The next round polls once
    // more before giving up.
    if (::poll(&watch, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return false;
  }
}

void child_process::kill_and_wait() {
  // Through the pidfd: a signal to a reaped id could reach an unrelated process.
  if (!reaped_) (void)pidfd_send_signal(pidfd_, SIGKILL);
  close_fd(input_);
  // Only an interrupted wait is repeated; any other error ends the loop too, so that it cannot
  // spin forever.
  while (!reaped_) {
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) == 0 || errno != EINTR)
      reaped_ = true;
  }
}

void ignore_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

bool random_bytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  // getrandom may give fewer bytes than asked, so the rest is requested until `size` reaches 0. On
  // false, the front of `out` may already be filled.
  while (size > 0) {
    const ssize_t n = ::getrandom(bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace velm::platform
