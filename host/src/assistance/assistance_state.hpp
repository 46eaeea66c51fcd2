// The managed state of the assistance commands: the slot of the one local assistance host, its
// link values, and the registry of the page's requests.
//
// Host states:
//
//   (creation, both launch folders known) -> Idle
//   (creation, a launch folder missing)   -> Unavailable
//   Idle --connection--> Starting(id) --ready, still wanted--> Running --exits / shut down--> Ended(now + 1 s)
//   Starting --fails, not wanted, not ready--> Ended(now + 1 s)
//   Ended --connection with recover, at or after the retry time--> Starting(new id)
//   any --start ids exhausted, program end--> Unavailable
//
// Locks, outermost first: the registry lock, then a host's in-flight lock. The slot lock may hold
// a `StartWaiters` lock. A link's in-flight and value locks are never held together, and no process
// wait, file work or HTTP exchange runs under any of them.
//
// Failure codes of the assistance commands:
//   VELM_ASSISTANCE_HOST_UNAVAILABLE  no host, host not startable, cancelled, refused by the registry
//                                     or by a changed link, wrong caller, transport error
//   VELM_ASSISTANCE_HOST_INVALID      malformed request id or arguments; a reply of the wrong type,
//                                     size or shape
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "result/result.hpp"

namespace velm::assistance {

inline constexpr std::string_view host_unavailable = "VELM_ASSISTANCE_HOST_UNAVAILABLE";
inline constexpr std::string_view host_invalid = "VELM_ASSISTANCE_HOST_INVALID";

/// The folders a start needs: where "assistance/bun.exe" lies, and where the host's storage goes.
struct LaunchFolders {
  std::string resource_folder;
  std::string app_data_folder;
};

/// The shared cancellation of one request: a flag, and the wakers of whoever waits on it. Setting
/// the flag always runs the wakers.
class CancelSignal {
 public:
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  void cancel();

  /// Runs `wake` on the next cancel (at once when already cancelled) for as long as the
  /// registration lives.
  class waker {
   public:
    waker(CancelSignal& signal, std::function<void()> wake);
    ~waker();
    waker(const waker&) = delete;
    waker& operator=(const waker&) = delete;

   private:
    CancelSignal& signal_;
    std::uint64_t id_;
  };

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex lock_;
  std::uint64_t next_id_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> wakers_;
};

/// Counts every end of a start, end of a host and the program's end, and wakes whoever watches.
class HostChangeWatch {
 public:
  std::uint64_t current() const;
  void increment();
  /// Closes the watch for good (the program's end); waiters wake.
  void close();
  /// Waits until the count differs from `seen`; the new count, or nothing when the watch closed
  /// or `signal` (if given) was cancelled first.
  std::optional<std::uint64_t> wait_change(std::uint64_t seen, CancelSignal* signal = nullptr);

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
  bool closed_ = false;
};

/// The requests waiting for one start.
struct StartWaiters {
  std::mutex lock;
  std::vector<std::weak_ptr<CancelSignal>> signals;
  bool closed = false;

  /// A start is still wanted while the list is open and one live signal is not cancelled.
  bool still_wanted();
  void add(const std::shared_ptr<CancelSignal>& signal);
  void close();
};

/// The values of one host's link.
struct LinkValues {
  std::optional<std::string> capability, host_csrf, native_token, pending_url, pending_request_id;
  std::uint64_t generation = 0;
};

/// Shared by a running host's record and its supervisor.
struct HostLinkState {
  explicit HostLinkState(std::string capability);

  std::mutex in_flight_lock;
  std::vector<std::weak_ptr<CancelSignal>> in_flight;

  std::mutex value_lock;
  LinkValues values;

  /// True once installed, false for ever once the link is reset.
  std::atomic<bool> ready{true};
  bool is_ready() const { return ready.load(std::memory_order_acquire); }
};

/// The supervisor's stop channel: closing it (the "stop sender" dropped) asks the supervisor to
/// stop the host.
class StopChannel {
 public:
  void close();
  /// Whether the channel closed within `wait`.
  bool wait_closed(std::chrono::milliseconds wait);
  /// The supervisor's last act: the child has ended and been reaped.
  void mark_finished();
  /// Waits until the supervisor finished (bounded by its stop path: the grace, then a kill).
  void wait_finished();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool closed_ = false;
  bool finished_ = false;
};

/// How the host's HTTP client talks: straight to loopback (no proxy), with these time-outs.
struct HostHttpClient {
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds total_timeout{600000};
};

struct AssistanceHostSlot;

/// A host that started and answered `Ready`. Shared by the slot and the requests using it; its
/// release resets its link, drops its stop sender and joins its supervisor.
struct RunningAssistanceHost {
  RunningAssistanceHost() = default;
  ~RunningAssistanceHost();
  RunningAssistanceHost(const RunningAssistanceHost&) = delete;
  RunningAssistanceHost& operator=(const RunningAssistanceHost&) = delete;

  std::string base_url;  ///< "http://127.0.0.1:" and the port
  HostHttpClient client;
  std::shared_ptr<HostLinkState> link;
  std::shared_ptr<StopChannel> stop;
  std::thread supervisor;
  std::uint64_t start_id = 0;
  std::weak_ptr<AssistanceHostSlot> slot;
  int pid = -1;  ///< the child's process id, for logs and tests only

  void drop_stop_sender();
};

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

/// Shared by the commands, the start task and the supervisor. Everything below `lock` is guarded
/// by it.
struct AssistanceHostSlot {
  explicit AssistanceHostSlot(std::optional<LaunchFolders> folders);

  /// Both folders, or none (the slot is then Unavailable for the whole run).
  const std::optional<LaunchFolders> launch_folders;
  HostChangeWatch changes;

  std::mutex lock;
  AssistanceHostState state;
  std::uint64_t last_start_id = 0;
  std::shared_ptr<StartWaiters> waiters;
  std::uint64_t waiters_start_id = 0;
};

/// The page's requests: those in flight (at most 8), the ids cancelled before their request came
/// (at most 64) and the hosts of the last 64 bound requests (weakly).
class AssistanceRequestRegistry {
 public:
  static constexpr std::size_t max_in_flight = 8;
  static constexpr std::size_t max_early_cancels = 64;
  static constexpr std::size_t max_recent = 64;

  /// A new signal for `id`, or nothing when the id was cancelled early (the cancel is consumed),
  /// is already in flight, or 8 requests are.
  std::shared_ptr<CancelSignal> begin_request(const std::string& id);
  /// Remembers the request's host and enters its signal in the host's link; refused unless the
  /// signal is live, the link ready and `id` still in flight with this signal.
  result bind_request(const std::string& id, const std::shared_ptr<CancelSignal>& signal,
                      const std::shared_ptr<RunningAssistanceHost>& host);
  void end_request(const std::string& id, const std::shared_ptr<CancelSignal>& signal);
  result cancel_request(const std::string& id);
  /// The live, ready host the request `id` was last bound to.
  std::shared_ptr<RunningAssistanceHost> host_for_request(const std::string& id);
  /// Cancels every request in flight (the program's end).
  void cancel_all();

  std::size_t in_flight_count();

 private:
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<CancelSignal>, std::less<>> in_flight_;
  std::deque<std::string> early_cancels_;
  std::deque<std::pair<std::string, std::weak_ptr<RunningAssistanceHost>>> recent_;
};

/// Opens a URL in the default browser.
using url_opener = std::function<result(std::string_view url)>;

/// What the commands need besides the slot.
struct AssistanceSettings {
  /// The provider's account host (config/settings.json "assistanceAccountHost").
  std::string account_host;
  url_opener open_url;
};

/// The managed state of the three assistance commands. Its release is the program's end for the
/// assistance host (`drop_assistance_host_state`).
struct AssistanceState {
  AssistanceState(std::optional<LaunchFolders> folders, AssistanceSettings settings);
  ~AssistanceState();
  AssistanceState(const AssistanceState&) = delete;
  AssistanceState& operator=(const AssistanceState&) = delete;

  AssistanceRequestRegistry registry;
  const std::shared_ptr<AssistanceHostSlot> slot;
  const AssistanceSettings settings;
};

/// What the application keeps of the state: releasing it is the program's end for the assistance
/// host, even while request threads still hold the state itself.
struct AssistanceLifetime {
  explicit AssistanceLifetime(std::shared_ptr<AssistanceState> state) : state(std::move(state)) {}
  ~AssistanceLifetime();
  AssistanceLifetime(const AssistanceLifetime&) = delete;
  AssistanceLifetime& operator=(const AssistanceLifetime&) = delete;
  const std::shared_ptr<AssistanceState> state;
};

/// The state of a new run: Idle when both folders are known, else Unavailable.
std::shared_ptr<AssistanceState> make_assistance_state(const std::optional<std::string>& resource_folder,
                                                       const std::optional<std::string>& app_data_folder,
                                                       AssistanceSettings settings = {});

/// The state's name, for logs and tests: "idle", "starting", "running", "ended", "unavailable".
std::string_view state_name(const AssistanceHostState& state);

/// Whether `text` is a request id: 36 characters, a lowercase hyphenated version-4 UUID.
bool is_request_id(std::string_view text);

/// Drops the dead weak references of a signal list.
void prune_dead_signals(std::vector<std::weak_ptr<CancelSignal>>& signals);

}  // namespace velm::assistance
