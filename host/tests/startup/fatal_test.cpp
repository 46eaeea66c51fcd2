// Each start-up failure ends the process with 101 and its fixed text before any window exists.
// The programs run without a display: reaching the application build would print another text.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace {

// The exit code stays -1 for a program ended by a signal, so a crash cannot be taken for the
// expected 101.
struct run_result {
  int exit_code = -1;
  std::string err;
};

// Starts the program with its standard error on a pipe, reads that pipe to its end and then
// collects the exit status. Standard output is left as ours.
run_result run(const std::string& program) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Without these two variables GTK finds no display, even when the tests themselves run on a
    // desktop.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    env_text.push_back(entry);
  }
  // The pointers are taken once env_text is complete; growing the vector afterwards could move the
  // strings and leave the pointers dangling.
  std::vector<char*> env;
  for (auto& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go before the loop below: while it is open, read would never
  // report the end of the pipe and the loop would hang.
  close(pipe_fds[1]);
  run_result result;
  std::array<char, 4096> buffer;
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer.data(), buffer.size())) > 0) result.err.append(buffer.data(), n);
  close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after the reading, since a program that filled the pipe would block in its write
  // and never exit.
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

// The texts are searched for and not compared whole, because the output also carries a source
// location, checked on its own below. The rows go from the slot through the binding, the context
// and the policy to the display. The last one has to pass all the earlier checks to reach its own
// text.
TEST(StartupFailure, EachStopsWith101AndItsText) {
  struct {
    const char* program;
    const char* text;
  } cases[] = {
      {"fatal_slot_overlapping", ": Missing native relay binding\n"},
      {"fatal_slot_no_suffix", ": Missing native relay binding\n"},
      {"fatal_binding_no_scheme", "called unwrap on an absent value"},
      {"fatal_binding_extra_slash", "called unwrap on an absent value"},
      {"fatal_binding_empty_host", "called unwrap on a failed result: \"Invalid native relay origin\""},
      {"fatal_binding_upper_case",
       "called unwrap on a failed result: \"Native relay requires a canonical HTTPS origin only\""},
      {"fatal_binding_user", "called unwrap on a failed result: \"Invalid native relay origin characters\""},
      {"fatal_no_policy", ": Missing native policy\n"},
      {"fatal_policy_no_connect", ": Invalid native policy: \"Missing native connection policy\""},
      {"fatal_policy_extra_source", ": Invalid native policy: \"Unexpected native connection policy\""},
      {"fatal_policy_second_connect", ": Invalid native policy: \"Unexpected native connection policy\""},
      {"fatal_context_fails", ": the generated application context failed during creation\n"},
      {"fatal_no_display", ": Unable to start the VELM application: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    run_result result = run(std::string(VELM_FATAL_DIR) + "/" + c.program);
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("host/src/startup/"), std::string::npos) << "the source location: " << result.err;
  }
}
