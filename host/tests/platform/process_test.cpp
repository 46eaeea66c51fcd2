// Child processes: pipes that only their own child holds, waits and kills through the pidfd.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/process.hpp"

namespace {

using namespace std::chrono_literals;
namespace vp = velm::platform;

std::unique_ptr<vp::child_process> start(const std::string& program, std::vector<std::string> arguments = {}) {
  vp::spawn_options options;
  options.program = program;
  options.arguments = std::move(arguments);
  options.working_folder = "/";
  vp::status error;
  auto child = vp::child_process::spawn(options, error);
  EXPECT_TRUE(child) << error.message();
  return child;
}

TEST(ChildProcess, EachInputEndsForItsOwnChildOnly) {
  vp::ignore_broken_pipes();
  auto first = start("/bin/cat");
  auto second = start("/bin/cat");
  ASSERT_TRUE(first && second);
  // The second child must not hold the first one's input open: closing it ends the first.
  ASSERT_TRUE(first->write_input("line\n"));
  EXPECT_EQ(first->read_output_line(100), std::optional<std::string>("line"));
  first->close_input();
  EXPECT_TRUE(first->wait_exit(5s));
  EXPECT_EQ(first->poll(), vp::child_process::run_state::exited);
  EXPECT_EQ(second->poll(), vp::child_process::run_state::running);
  // An exited child: writing fails without a signal, killing it again is harmless.
  EXPECT_FALSE(first->write_input("more"));
  first->kill_and_wait();
  second->kill_and_wait();
  EXPECT_EQ(second->poll(), vp::child_process::run_state::exited);
}

TEST(ChildProcess, OutputLineStopsAtItsLimitOrTheEnd) {
  struct {
    const char* script;
    std::size_t limit;
    std::optional<std::string> line;
  } cases[] = {
      {"printf 'ab\\ncd\\n'", 100, "ab"},
      {"printf 'no line feed'", 100, "no line feed"},
      {"printf ''", 100, ""},
      {"printf 'abcdef\\n'", 4, "abcd"},  // the limit came first: all that was read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto child = start("/bin/sh", {"-c", c.script});
    ASSERT_TRUE(child);
    EXPECT_EQ(child->read_output_line(c.limit), c.line);
    child->kill_and_wait();
  }
}

TEST(ChildProcess, ASpawnFailureIsReported) {
  vp::spawn_options options;
  options.program = "/nonexistent/program";
  options.working_folder = "/";
  vp::status error;
  EXPECT_FALSE(vp::child_process::spawn(options, error));
  EXPECT_FALSE(error.ok());
}

TEST(SecureRandom, FillsTheBuffer) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(vp::random_bytes(a, sizeof a));
  ASSERT_TRUE(vp::random_bytes(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
