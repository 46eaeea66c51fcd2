// The managed state of the copy commands: the grant folder and the copy state under one mutex.
//
// The grant folder is "copy-grants-v1" in the application's roaming data folder. It is made once at
// start-up; when it cannot be made, is not a directory, or is a link, there is no store at all and
// the page is told that native copies are off.
#pragma once

#include <atomic>
#include <chrono>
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

/// The one running copy write.
struct ActiveWrite {
  std::string request_id;
  std::string grant_id;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

/// Shared by the copy commands; every field is guarded by `lock`. `broken` is set when an
/// operation failed abnormally while holding it; the guarded values are not used after that.
struct CopyState {
  std::mutex lock;
  bool broken = false;
  std::vector<RememberedCancellation> cancellations;
  std::optional<ActiveWrite> active;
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
