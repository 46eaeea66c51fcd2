/*
 * Records frames at made-up times and checks when the sender may be read again. Time is passed in
 * as an argument, so nothing sleeps and the results are exact.
 */
#include "send_window.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velm::relay {
namespace {

using namespace std::chrono_literals;
using clock = send_window::clock;

// Each case records frames in turn; after each, the sender is read on at once (no resume time)
// or paused until the time given.
TEST(SendWindow, PausesUntilTheOldestFramesLeaveTheWindow) {
  using ms = std::chrono::milliseconds;
  struct record {
    ms at;
    std::size_t bytes;
    std::optional<ms> resume;
  };
  struct test_case {
    const char* name;
    std::size_t max_frames, max_bytes;
    std::vector<record> frames;
    // Frames still counted after the last record, which shows that expired ones were dropped.
    std::size_t frames_left;
  };
  const auto go = std::nullopt;
  // Reaching a cap already pauses, and a frame exactly 1000 ms old has left. In the byte row 10 +
  // 10 + 90 is 110; losing the first frame leaves 100, still at the cap, so reading resumes when
  // the second leaves, at 10 + 1000 = 1010 ms.
  const test_case cases[] = {
      {"under both caps", 3, 100, {{0ms, 10, go}, {5ms, 10, go}}, 2},
      {"frame cap: until the first frame leaves, then the second",
       3, 1'000'000, {{0ms, 10, go}, {100ms, 10, go}, {200ms, 10, 1000ms}, {1000ms, 10, 1100ms}}, 3},
      {"byte cap: until enough bytes leave", 1000, 100, {{0ms, 10, go}, {10ms, 10, go}, {20ms, 90, 1010ms}}, 3},
      {"one frame over the byte cap: a whole window", 1000, 100, {{5ms, 500, 1005ms}}, 1},
      {"old frames expire", 2, 1'000'000, {{0ms, 10, go}, {1000ms, 10, go}, {2000ms, 10, go}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send_window window{c.max_frames, c.max_bytes, 1000ms};
    const clock::time_point t0{};
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      auto resume = window.record(t0 + c.frames[i].at, c.frames[i].bytes);
      ASSERT_EQ(resume.has_value(), c.frames[i].resume.has_value());
      if (resume) {
        EXPECT_EQ(*resume, t0 + *c.frames[i].resume);
      }
    }
    EXPECT_EQ(window.frames(), c.frames_left);
  }
}

}  // namespace
}  // namespace velm::relay
