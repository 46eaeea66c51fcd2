/*
 * Holds the shared state of assistance requests and their host: cancel signals, change and stop
 * notifications, the host's teardown and the request registry. The registry hands each admitted
 * request a signal, and binding lists that signal with the host's link, so a cancel by id and the
 * end of the host can both reach it. Waiting threads sleep on condition variables whose flags
 * change under the matching lock before the notify. Signals are cancelled under the registry lock
 * and run their wakers under their own, so a waker must call back into neither.
 */
#include "assistance/assistance_state.hpp"

#include <algorithm>

#include "assistance/host_lifecycle.hpp"
#include "file_exports/file_export_request.hpp"

namespace velm::assistance {

void CancelSignal::cancel() {
  // Set before the lock is taken: a waker being registered meanwhile either sees the flag itself
  // or is in the list by the time the loop runs.
  cancelled_.store(true, std::memory_order_release);
  std::lock_guard guard(lock_);
  for (auto& [id, wake] : wakers_) wake();
}

CancelSignal::waker::waker(CancelSignal& signal, std::function<void()> wake) : signal_(signal) {
  std::lock_guard guard(signal.lock_);
  id_ = signal.next_id_++;
  // A signal cancelled earlier wakes at once. If cancel() is waiting for the lock, it will call
  // the same waker again, so `wake` must bear running twice.
  if (signal.cancelled()) wake();
  signal.wakers_.emplace_back(id_, std::move(wake));
}

CancelSignal::waker::~waker() {
  // cancel() runs wakers under this lock, so once the destructor returns `wake` is neither running
  // nor able to start, and what it captured may go away.
  std::lock_guard guard(signal_.lock_);
  auto& list = signal_.wakers_;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& w) { return w.first == id_; }), list.end());
}

std::uint64_t HostChangeWatch::current() const {
  std::lock_guard guard(lock_);
  return count_;
}

void HostChangeWatch::increment() {
  {
    std::lock_guard guard(lock_);
    ++count_;
  }
  changed_.notify_all();
}

void HostChangeWatch::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

// Returns the new count, or nothing once closed or cancelled, even if the count moved too. With
// seen 3 and a count of 4 it returns 4 without waiting.
std::optional<std::uint64_t> HostChangeWatch::wait_change(std::uint64_t seen, CancelSignal* signal) {
  // Declared before `guard` and filled before lock_ is taken: an already cancelled signal calls
  // the waker at once, which takes lock_ itself. On return `guard` goes first, so the waker is
  // removed without holding lock_, the reverse of the order cancel() uses.
  std::optional<CancelSignal::waker> wake;
  if (signal) {
    // Taking the lock before notifying: a waiter between its check and its wait cannot miss it.
    wake.emplace(*signal, [this] {
      { std::lock_guard guard(lock_); }
      changed_.notify_all();
    });
  }
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return closed_ || count_ != seen || (signal && signal->cancelled()); });
  if (closed_ || (signal && signal->cancelled())) return std::nullopt;
  return count_;
}

bool StartWaiters::still_wanted() {
  std::lock_guard guard(lock);
  if (closed) return false;
  // An expired signal counts like a cancelled one, and with no signals at all the start is not
  // wanted.
  return std::any_of(signals.begin(), signals.end(), [](const std::weak_ptr<CancelSignal>& weak) {
    const auto signal = weak.lock();
    return signal && !signal->cancelled();
  });
}

void StartWaiters::add(const std::shared_ptr<CancelSignal>& signal) {
  std::lock_guard guard(lock);
  // Dropping expired entries on each add keeps the list from growing with requests that are over.
  prune_dead_signals(signals);
  signals.push_back(signal);
}

void StartWaiters::close() {
  std::lock_guard guard(lock);
  closed = true;
}

// The caller holds the lock that guards the list. Signals that are cancelled but still referenced
// stay in it.
void prune_dead_signals(std::vector<std::weak_ptr<CancelSignal>>& signals) {
  signals.erase(std::remove_if(signals.begin(), signals.end(), [](const auto& w) { return w.expired(); }), signals.end());
}

HostLinkState::HostLinkState(std::string capability) { values.capability = std::move(capability); }

void StopChannel::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  changed_.notify_all();
}

// True as soon as the channel is closed, also when that happened before the call; false when the
// wait runs out first.
bool StopChannel::wait_closed(std::chrono::milliseconds wait) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, wait, [this] { return closed_; });
}

void StopChannel::mark_finished() {
  {
    std::lock_guard guard(lock_);
    finished_ = true;
  }
  changed_.notify_all();
}

void StopChannel::wait_finished() {
  std::unique_lock guard(lock_);
  // There is no time limit: without a mark_finished() this blocks for good.
  changed_.wait(guard, [this] { return finished_; });
}

void RunningAssistanceHost::drop_stop_sender() {
  if (stop) stop->close();
}

RunningAssistanceHost::~RunningAssistanceHost() {
  // The link is reset and the channel closed before the join, because a supervisor waiting on the
  // channel would otherwise not be told to stop and the join could hang.
  if (link) reset_host_link(*link);
  drop_stop_sender();
  if (supervisor.joinable()) {
    // The supervisor may drop the last reference itself (it marked the slot Ended).
    if (supervisor.get_id() == std::this_thread::get_id())
      supervisor.detach();
    else
      supervisor.join();
  }
}

AssistanceHostSlot::AssistanceHostSlot(std::optional<LaunchFolders> folders)
    : launch_folders(std::move(folders)),
      state(launch_folders ? AssistanceHostState{host_state::Idle{}} : AssistanceHostState{host_state::Unavailable{}}) {}

// Returns null when the request may not start. An early cancel is used up by the refusal, so the
// same id is admitted on a later try.
std::shared_ptr<CancelSignal> AssistanceRequestRegistry::begin_request(const std::string& id) {
  std::lock_guard guard(lock_);
  if (auto early = std::find(early_cancels_.begin(), early_cancels_.end(), id); early != early_cancels_.end()) {
    early_cancels_.erase(early);
    return nullptr;
  }
  if (in_flight_.count(id) || in_flight_.size() >= max_in_flight) return nullptr;
  auto signal = std::make_shared<CancelSignal>();
  in_flight_.emplace(id, signal);
  return signal;
}

result AssistanceRequestRegistry::bind_request(const std::string& id, const std::shared_ptr<CancelSignal>& signal,
                                               const std::shared_ptr<RunningAssistanceHost>& host) {
  std::lock_guard guard(lock_);
  const auto entry = in_flight_.find(id);
  // The signal is compared, not just the id, so a request whose entry was removed and replaced
  // under the same id cannot bind.
  if (signal->cancelled() || !host->link->is_ready() || entry == in_flight_.end() || entry->second != signal)
    return result::failure(std::string(host_unavailable), "request not bindable");
  // An id appears once in the list; binding it again moves it to the newest end, and the oldest
  // entry gives way when the list is full.
  recent_.erase(std::remove_if(recent_.begin(), recent_.end(), [&](const auto& pair) { return pair.first == id; }),
                recent_.end());
  if (recent_.size() >= max_recent) recent_.pop_front();
  recent_.emplace_back(id, host);
  // The only nesting: the registry lock, then the host's in-flight lock.
  std::lock_guard in_flight(host->link->in_flight_lock);
  prune_dead_signals(host->link->in_flight);
  // The host may have ended since the check above. The signal is then cancelled and binding still
  // succeeds; the request notices at its next check of the signal.
  if (host->link->is_ready())
    host->link->in_flight.push_back(signal);
  else
    signal->cancel();
  return result::success();
}

void AssistanceRequestRegistry::end_request(const std::string& id, const std::shared_ptr<CancelSignal>& signal) {
  std::lock_guard guard(lock_);
  const auto entry = in_flight_.find(id);
  // Another request may hold this id by now; only the entry with this very signal is removed.
  if (entry != in_flight_.end() && entry->second == signal) in_flight_.erase(entry);
}

result AssistanceRequestRegistry::cancel_request(const std::string& id) {
  std::lock_guard guard(lock_);
  if (const auto entry = in_flight_.find(id); entry != in_flight_.end()) {
    // The entry stays until end_request, so the id remains taken while the cancelled request winds
    // down.
    entry->second->cancel();
    return result::success();
  }
  // Repeated cancels of one id take up a single place.
  if (std::find(early_cancels_.begin(), early_cancels_.end(), id) != early_cancels_.end()) return result::success();
  if (early_cancels_.size() >= max_early_cancels) early_cancels_.pop_front();
  // An id that has already ended lands here too and is refused once if it is used again, unless
  // newer cancels push it out first.
  early_cancels_.push_back(id);
  return result::success();
}

std::shared_ptr<RunningAssistanceHost> AssistanceRequestRegistry::host_for_request(const std::string& id) {
  std::weak_ptr<RunningAssistanceHost> found;
  {
    std::lock_guard guard(lock_);
    for (const auto& [recent_id, weak] : recent_) {
      if (recent_id == id) {
        found = weak;
        break;
      }
    }
  }
  // Outside the lock: dropping the last reference of an ended host joins its supervisor.
  auto host = found.lock();
  return host && host->link->is_ready() ? host : nullptr;
}

void AssistanceRequestRegistry::cancel_all() {
  std::lock_guard guard(lock_);
  // The entries are left for each request's own end_request to remove.
  for (auto& [id, signal] : in_flight_) signal->cancel();
}

std::size_t AssistanceRequestRegistry::in_flight_count() {
  std::lock_guard guard(lock_);
  return in_flight_.size();
}

AssistanceState::AssistanceState(std::optional<LaunchFolders> folders, AssistanceSettings settings)
    : slot(std::make_shared<AssistanceHostSlot>(std::move(folders))), settings(std::move(settings)) {}

// AssistanceLifetime runs the same teardown, so drop_assistance_host_state must bear a second call
// on one state.
AssistanceState::~AssistanceState() { drop_assistance_host_state(*this); }

// Running threads may still share the state; the teardown happens here without waiting for them to
// release it.
AssistanceLifetime::~AssistanceLifetime() { drop_assistance_host_state(*state); }

std::shared_ptr<AssistanceState> make_assistance_state(const std::optional<std::string>& resource_folder,
                                                       const std::optional<std::string>& app_data_folder,
                                                       AssistanceSettings settings) {
  std::optional<LaunchFolders> folders;
  // An empty path counts as missing. Without both folders the slot starts as Unavailable instead
  // of Idle.
  if (resource_folder && !resource_folder->empty() && app_data_folder && !app_data_folder->empty())
    folders = LaunchFolders{*resource_folder, *app_data_folder};
  return std::make_shared<AssistanceState>(std::move(folders), std::move(settings));
}

std::string_view state_name(const AssistanceHostState& state) {
  // There is no catch-all overload, so a new state without a name fails to compile.
  struct namer {
    std::string_view operator()(const host_state::Idle&) const { return "idle"; }
    std::string_view operator()(const host_state::Starting&) const { return "starting"; }
    std::string_view operator()(const host_state::Running&) const { return "running"; }
    std::string_view operator()(const host_state::Ended&) const { return "ended"; }
    std::string_view operator()(const host_state::Unavailable&) const { return "unavailable"; }
  };
  return std::visit(namer{}, state);
}

// The same form as the save requests' ids.
bool is_request_id(std::string_view text) { return file_exports::is_lowercase_uuid_v4(text); }

}  // namespace velm::assistance
