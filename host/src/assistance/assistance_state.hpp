// The managed state of the assistance commands: the slot of the one local assistance host.
//
// Host states (starting, running and ending a host come with the assistance commands):
//
//   (creation, both launch folders known) -> Idle
//   (creation, a launch folder missing)   -> Unavailable
//   Idle --connection request--> Starting(id) --ready--> Running --ends--> Ended(retry at)
//   Starting --start fails--> Ended(retry at);  any --program end--> Unavailable
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velm::assistance {

/// The folders a start needs: where "assistance/bun.exe" lies, and where the host's storage goes.
struct LaunchFolders {
  std::string resource_folder;
  std::string app_data_folder;
};

struct RunningAssistanceHost;  // made by a successful start

namespace host_state {
struct Idle {};
struct Starting {
  std::uint64_t start_id;
};
struct Running {
  std::shared_ptr<RunningAssistanceHost> host;
};
struct Ended {
  std::chrono::steady_clock::time_point retry_at;
};
struct Unavailable {};
}  // namespace host_state

using AssistanceHostState = std::variant<host_state::Idle, host_state::Starting, host_state::Running,
                                         host_state::Ended, host_state::Unavailable>;

/// Counts every end of a start, end of a host and the program's end, and wakes whoever watches.
class HostChangeWatch {
 public:
  std::uint64_t current() const;
  void increment();
  /// Waits until the count differs from `seen`; answers the new count.
  std::uint64_t wait_change(std::uint64_t seen);

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

/// Shared by the commands, the start task and the supervisor. The state and the start id are
/// guarded by `lock`.
struct AssistanceHostSlot {
  explicit AssistanceHostSlot(std::optional<LaunchFolders> folders);

  /// Both folders, or none (the slot is then Unavailable for the whole run).
  const std::optional<LaunchFolders> launch_folders;
  HostChangeWatch changes;

  std::mutex lock;
  bool broken = false;
  AssistanceHostState state;
  std::uint64_t last_start_id = 0;
};

/// The managed state of the three assistance commands.
struct AssistanceState {
  explicit AssistanceState(std::optional<LaunchFolders> folders)
      : slot(std::make_shared<AssistanceHostSlot>(std::move(folders))) {}
  const std::shared_ptr<AssistanceHostSlot> slot;
};

/// The state of a new run: Idle when both folders resolved, else Unavailable.
std::shared_ptr<AssistanceState> make_assistance_state(const std::optional<std::string>& resource_folder,
                                                       const std::optional<std::string>& app_data_folder);

/// The state's name, for logs and tests: "idle", "starting", "running", "ended", "unavailable".
std::string_view state_name(const AssistanceHostState& state);

}  // namespace velm::assistance
