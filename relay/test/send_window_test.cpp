#include "send_window.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velm::relay {
namespace {

using namespace std::chrono_literals;
using clock = send_window::clock;

// Each case records frames {at, bytes} in turn; only the last may pause the sender, until `resume`.
TEST(SendWindow, PausesUntilTheOldestFramesLeaveTheWindow) {
  struct record {
    std::chrono::milliseconds at;
    std::size_t bytes;
  };
  struct test_case {
    const char* name;
    std::size_t max_frames, max_bytes;
    std::vector<record> frames;
    std::optional<std::chrono::milliseconds> resume;
    std::size_t frames_left;
  };
  const test_case cases[] = {
      {"under both caps", 3, 100, {{0ms, 10}, {5ms, 10}}, std::nullopt, 2},
      {"frame cap: until the first frame leaves", 3, 1'000'000, {{0ms, 10}, {100ms, 10}, {200ms, 10}}, 1000ms, 3},
      {"frame cap again once read: until the second leaves",
       3, 1'000'000, {{0ms, 10}, {100ms, 10}, {200ms, 10}, {1000ms, 10}}, 1100ms, 3},
      {"byte cap: until enough bytes leave", 1000, 100, {{0ms, 10}, {10ms, 10}, {20ms, 90}}, 1010ms, 3},
      {"one frame over the byte cap: a whole window", 1000, 100, {{5ms, 500}}, 1005ms, 1},
      {"old frames expire", 2, 1'000'000, {{0ms, 10}, {1000ms, 10}, {2000ms, 10}}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send_window window{c.max_frames, c.max_bytes, 1000ms};
    const clock::time_point t0{};
    std::optional<clock::time_point> resume;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      resume = window.record(t0 + c.frames[i].at, c.frames[i].bytes);
      if (i + 1 < c.frames.size()) {
        EXPECT_FALSE(resume) << "frame " << i;
      }
    }
    ASSERT_EQ(resume.has_value(), c.resume.has_value());
    if (resume) {
      EXPECT_EQ(*resume, t0 + *c.resume);
    }
    EXPECT_EQ(window.frames(), c.frames_left);
  }
}

}  // namespace
}  // namespace velm::relay
