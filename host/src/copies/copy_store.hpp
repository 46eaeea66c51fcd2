// The managed state of the copy commands: the grant folder and the copy state under one mutex.
//
// The grant folder is "copy-grants-v1" in the application's roaming data folder. It is made once at
// start-up; when it cannot be made, is not a directory, or is a link, there is no store at all and
// the page is told that native copies are off.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::copies {

inline constexpr std::string_view grant_folder_name = "copy-grants-v1";

/// A cancellation that arrived for a request id, kept a short while for a write that comes later.
struct RememberedCancellation {
  std::string request_id;
  std::chrono::steady_clock::time_point at;
};

/// The one running copy write. `registration` tells it from a later write that reuses its
/// request id, so a late release never clears the newer one.
struct ActiveWrite {
  std::string request_id;
  std::string grant_id;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t registration = 0;
};

/// Shared by the copy commands; every field is guarded by `lock`. `broken` is set when an
/// operation failed abnormally while holding it; the guarded values are not used after that.
struct CopyState {
  std::mutex lock;
  bool broken = false;
  std::vector<RememberedCancellation> cancellations;
  std::optional<ActiveWrite> active;
  std::uint64_t registrations = 0;  ///< the last registration number handed out
};

/// Holds the copy state's lock. Leaving it by an exception marks the state broken: the guarded
/// values may be half changed, so no later command trusts them.
class state_lock {
 public:
  explicit state_lock(CopyState& state) : state_(state), lock_(state.lock), unwinding_(std::uncaught_exceptions()) {}
  ~state_lock() {
    if (std::uncaught_exceptions() > unwinding_) state_.broken = true;
  }
  state_lock(const state_lock&) = delete;
  state_lock& operator=(const state_lock&) = delete;

  bool broken() const { return state_.broken; }

 private:
  CopyState& state_;
  std::lock_guard<std::mutex> lock_;
  int unwinding_;
};

struct CopyStore {
  explicit CopyStore(std::string canonical_grant_folder) : grant_folder(std::move(canonical_grant_folder)) {}
  /// The canonical path of the grant folder.
  const std::string grant_folder;
  CopyState state;
};

/// Makes the grant folder inside `app_data_folder` (with its missing parents) and answers a store
/// holding its canonical path and an empty state. Nothing when the data folder is unknown, the
/// folder cannot be made, is a link (even to a real directory) or cannot be resolved.
std::shared_ptr<CopyStore> open_copy_store(const std::optional<std::string>& app_data_folder);

}  // namespace velm::copies
