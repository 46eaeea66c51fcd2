#include "send_window.hpp"

#include <gtest/gtest.h>

namespace velm::relay {
namespace {

using namespace std::chrono_literals;
using clock = send_window::clock;

TEST(SendWindow, PausesAtTheFrameCapUntilTheOldestFrameLeaves) {
  send_window window{3, 1'000'000, 1000ms};
  clock::time_point t0{};
  EXPECT_FALSE(window.record(t0, 10));
  EXPECT_FALSE(window.record(t0 + 100ms, 10));
  auto resume = window.record(t0 + 200ms, 10);
  ASSERT_TRUE(resume);
  EXPECT_EQ(*resume, t0 + 1000ms);
  // Read again at that point, the next frame fills the window once more: the pause moves on to
  // when the second frame leaves.
  auto again = window.record(t0 + 1000ms, 10);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, t0 + 1100ms);
  EXPECT_EQ(window.frames(), 3u);
}

TEST(SendWindow, PausesAtTheByteCapUntilEnoughBytesLeave) {
  send_window window{1000, 100, 1000ms};
  clock::time_point t0{};
  EXPECT_FALSE(window.record(t0, 10));
  EXPECT_FALSE(window.record(t0 + 10ms, 10));
  // 110 bytes: under the cap again only once the first two frames are gone.
  auto resume = window.record(t0 + 20ms, 90);
  ASSERT_TRUE(resume);
  EXPECT_EQ(*resume, t0 + 1010ms);
}

TEST(SendWindow, OneFrameOverTheByteCapPausesAWholeWindow) {
  send_window window{1000, 100, 1000ms};
  clock::time_point t0{};
  auto resume = window.record(t0 + 5ms, 500);
  ASSERT_TRUE(resume);
  EXPECT_EQ(*resume, t0 + 1005ms);
}

TEST(SendWindow, OldFramesExpire) {
  send_window window{2, 1'000'000, 1000ms};
  clock::time_point t0{};
  EXPECT_FALSE(window.record(t0, 10));
  EXPECT_FALSE(window.record(t0 + 1000ms, 10));
  EXPECT_FALSE(window.record(t0 + 2000ms, 10));
  EXPECT_EQ(window.frames(), 1u);
  EXPECT_EQ(window.bytes(), 10u);
}

}  // namespace
}  // namespace velm::relay
