/*
 * Checks that a new assistance state is idle only when both folders are given and the data folder
 * is not empty, and that a thread blocked in wait_change is released by an increment, a cancel or
 * a close.
 */
#include "assistance/assistance_state.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace va = velm::assistance;

namespace {

TEST(AssistanceState, StartsIdleOnlyWithBothFolders) {
  const std::optional<std::string> known = "/opt/velm", none;
  struct {
    const char* name;
    std::optional<std::string> resource, data;
    const char* state;
  } cases[] = {
      {"both", known, std::string("/home/a/.config/app.velm.writer"), "idle"},
      {"no resource folder", none, known, "unavailable"},
      {"no data folder", known, none, "unavailable"},
      {"empty data folder", known, std::string(), "unavailable"},
      {"neither", none, none, "unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = va::make_assistance_state(c.resource, c.data);
    ASSERT_TRUE(state && state->slot);
    std::lock_guard lock(state->slot->lock);
    EXPECT_EQ(va::state_name(state->slot->state), c.state);
    EXPECT_EQ(state->slot->launch_folders.has_value(), std::string(c.state) == "idle");
    EXPECT_EQ(state->slot->last_start_id, 0u);
  }
}

TEST(HostChangeWatch, WakesAWaiter) {
  va::HostChangeWatch watch;
  // The count is read before the waker starts, so an increment that lands before wait_change is
  // entered still differs from it and the wait cannot miss it.
  const auto seen = watch.current();
  std::thread waker([&] { watch.increment(); });
  EXPECT_EQ(watch.wait_change(seen), seen + 1);
  waker.join();
}

TEST(HostChangeWatch, ACancelOrTheEndStopsTheWait) {
  va::HostChangeWatch watch;
  va::CancelSignal signal;
  std::thread canceller([&] { signal.cancel(); });
  EXPECT_EQ(watch.wait_change(watch.current(), &signal), std::nullopt);
  canceller.join();
  va::CancelSignal other;
  std::thread closer([&] { watch.close(); });
  // Nobody cancels this second signal, so close alone must end the wait.
  EXPECT_EQ(watch.wait_change(watch.current(), &other), std::nullopt);
  closer.join();
}

}  // namespace
