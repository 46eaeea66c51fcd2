// Child processes for the areas above the platform layer (POSIX behind it): spawned without a
// shell, with piped standard input and output, and followed through a process file descriptor so
// that a wait or a kill can never reach another process that reused the id.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace velm::platform {

struct spawn_options {
  std::string program;                 ///< absolute path, run as is (no search, no shell)
  std::vector<std::string> arguments;  ///< after the program name
  std::string working_folder;
  std::vector<std::string> removed_environment;  ///< names left out of the inherited environment
};

/// One spawned child. Its standard error goes to the null device. Destroying the object kills the
/// child when it still runs and waits for it, so no child outlives its owner unnoticed.
class child_process {
 public:
  /// Spawns the child; nullptr with `error` set when it could not be started.
  static std::unique_ptr<child_process> spawn(const spawn_options& options, status& error);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  /// Writes all of `bytes` to the child's standard input; false on any error (a closed pipe too,
  /// never a signal).
  bool write_input(std::string_view bytes);
  /// Closes the child's standard input (it reads the end of its input). Harmless when closed.
  void close_input();

  /// The child's first output line: the bytes before the first "\n", or all that came before the
  /// output ended, reading at most `max_bytes` bytes (so `max_bytes` bytes back mean no "\n" came in
  /// time); then the output pipe is closed, so nothing written later is read. nullopt when a read
  /// failed. Called once, on any one thread.
  std::optional<std::string> read_output_line(std::size_t max_bytes);

  enum class run_state { running, exited, unknown };
  /// Looks at the child without waiting; an exited child is reaped. `unknown`: the check failed.
  run_state poll();
  /// Waits at most `wait` for the child to exit; whether it did (it is then reaped).
  bool wait_exit(std::chrono::milliseconds wait);
  /// Kills the child (a child already gone is fine), closes its input and waits until it ended.
  void kill_and_wait();

  int pid() const { return pid_; }

 private:
  child_process() = default;
  int pid_ = -1;
  int pidfd_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool reaped_ = false;
};

/// Writing to a pipe whose reader ended answers an error instead of ending the program. Any thread;
/// idempotent.
void ignore_broken_pipes();

/// `size` bytes from the system's secure random source; false when it cannot give them.
bool random_bytes(void* out, std::size_t size);

}  // namespace velm::platform
