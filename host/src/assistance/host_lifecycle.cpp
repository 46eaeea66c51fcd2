/*
 * Takes the local host process from the first request through start, use and end. acquire_host
 * hands out the running host, or claims a start id, puts run_host_start on its own thread and
 * waits on the slot's change count. The slow work in start_assistance_host runs without the slot
 * lock, so its result is checked again under the lock before it is published. From then on a
 * supervisor thread owns the child. Start ids tie each late event to its own host, so the end of
 * an old one cannot disturb a newer one.
 */
#include "assistance/host_lifecycle.hpp"

#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "assistance/utf8.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace velm::assistance {
namespace {

using clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t max_ready_line = 1024;

acquired unavailable() { return {nullptr, std::string(host_unavailable)}; }

/// The one message of the output reader: a port, or a failure (nothing).
class ready_channel {
 public:
  // `sent_` is kept apart from the message because an empty message is an answer too: the reader
  // failed, and waiting longer is pointless.
  void send(std::optional<std::uint16_t> port) {
    {
      std::lock_guard guard(lock_);
      message_ = port;
      sent_ = true;
    }
    cv_.notify_all();
  }
  /// Whether the message came within `wait`.
  bool wait(std::chrono::milliseconds wait) {
    std::unique_lock guard(lock_);
    // The predicate also covers a message sent before the wait began.
    return cv_.wait_for(guard, wait, [this] { return sent_; });
  }
  std::optional<std::uint16_t> message() {
    std::lock_guard guard(lock_);
    return message_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool sent_ = false;
  std::optional<std::uint16_t> message_;
};

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
  }
  return out;
}

std::optional<std::string> new_host_id() {
  unsigned char b[16];
  if (!platform::random_bytes(b, sizeof b)) return std::nullopt;
  // Sets the version digit of the UUID to 4: a random 0xb3 becomes 0x43.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // Sets the variant bits, so this digit is 8, 9, a or b: 0xff becomes 0xbf.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const std::string h = hex(b, sizeof b);
  // The 32 digits are cut 8-4-4-4-12. With four hyphens and the nine-character prefix that makes
  // 45 characters, the length host_id_of demands.
  return "urn:uuid:" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

/// Watches a child until its stop channel closes or it exits by itself.
void watch_host(platform::child_process& child, StopChannel& stop, HostLinkState& link, std::uint64_t start_id,
                const std::weak_ptr<AssistanceHostSlot>& slot) {
  for (;;) {
    // This wait is also the loop's pause, so an exit of the child is noticed after about 100 ms at
    // most.
    if (stop.wait_closed(100ms)) {
      // Closing its input asks the host to end; one deaf to it is killed after the grace.
      reset_host_link(link);
      child.close_input();
      if (!child.wait_exit(stop_grace)) child.kill_and_wait();
      return;
    }
    if (child.poll() != platform::child_process::run_state::running) {
      // The link must go down before the slot is marked. run_host_start tests the link under the
      // slot lock, so it either sees the dead link or has already published Running, which
      // mark_host_ended then turns into Ended.
      reset_host_link(link);
      if (auto owner = slot.lock()) mark_host_ended(*owner, start_id);
      child.kill_and_wait();  // reaps it, through its pidfd
      return;
    }
  }
}

/// The supervisor thread: watches a child until its stop channel closes or it exits by itself.
void supervise_host(std::unique_ptr<platform::child_process> child, std::shared_ptr<StopChannel> stop,
                    std::shared_ptr<HostLinkState> link, std::uint64_t start_id, std::weak_ptr<AssistanceHostSlot> slot) {
  watch_host(*child, *stop, *link, start_id, slot);
  // The child is released before the finish is announced, because wait_finished stands for the
  // program having ended.
  child.reset();
  stop->mark_finished();
}

void run_host_start(std::weak_ptr<AssistanceHostSlot> weak_slot, std::shared_ptr<StartWaiters> waiters,
                    std::uint64_t start_id) {
  std::shared_ptr<RunningAssistanceHost> host;
  // An exception leaving a detached thread would terminate the whole program; here it counts as a
  // failed start.
  try {
    if (auto slot = weak_slot.lock()) host = start_assistance_host(slot, waiters, start_id);
  } catch (...) {
    host = nullptr;
  }
  auto slot = weak_slot.lock();
  if (!slot) {
    if (host) shut_down_host(*host);
    return;
  }
  std::shared_ptr<RunningAssistanceHost> refused;
  {
    std::lock_guard guard(slot->lock);
    // The start took time without the lock, so everything is tested anew: the same waiter list and
    // id, at least one live request, and a child that has not ended meanwhile.
    const bool keep = host && slot->waiters == waiters && slot->waiters_start_id == start_id &&
                      waiters->still_wanted() && host->link->is_ready();
    if (!keep) refused = std::exchange(host, nullptr);
    // Only a slot still in this start's Starting state is changed. After the program's end it is
    // Unavailable and stays so, and the host goes to `refused`.
    if (slot->last_start_id == start_id && std::holds_alternative<host_state::Starting>(slot->state)) {
      if (host)
        slot->state = host_state::Running{host};
      else
        slot->state = host_state::Ended{clock::now() + retry_delay};
      slot->waiters.reset();
      slot->changes.increment();
    } else if (host) {
      refused = std::exchange(host, nullptr);
    }
  }
  // Done after the lock is released, since shut_down_host takes the slot lock again through
  // mark_host_ended.
  if (refused) shut_down_host(*refused);
}

}  // namespace

// 32 random bytes give 64 hex digits; a failing random source gives nothing, never a weaker token.
std::optional<std::string> random_hex_token() {
  unsigned char bytes[32];
  if (!platform::random_bytes(bytes, sizeof bytes)) return std::nullopt;
  return hex(bytes, sizeof bytes);
}

// Only a connection request may start a host or join a start under way; others need one already
// running. Blocks until the awaited start ends, the signal is cancelled or the watch closes. Must
// not be called with the slot lock held.
acquired acquire_host(AssistanceState& state, bool is_connection, bool recover, const std::shared_ptr<CancelSignal>& signal) {
  if (signal->cancelled()) return unavailable();
  AssistanceHostSlot& slot = *state.slot;
  std::shared_ptr<RunningAssistanceHost> host, dropped;
  std::shared_ptr<StartWaiters> new_waiters;
  std::uint64_t awaited = 0;
  {
    std::lock_guard guard(slot.lock);
    // The cancel may have come while this thread waited for the lock.
    if (signal->cancelled()) return unavailable();
    bool start = false;
    if (std::holds_alternative<host_state::Idle>(slot.state)) {
      if (!is_connection) return unavailable();
      start = true;
    } else if (const auto* starting = std::get_if<host_state::Starting>(&slot.state)) {
      if (!is_connection) return unavailable();
      // Joining the list keeps the start wanted even if the request that began it is cancelled.
      if (slot.waiters && slot.waiters_start_id == starting->start_id) slot.waiters->add(signal);
      awaited = starting->start_id;
    } else if (const auto* running = std::get_if<host_state::Running>(&slot.state)) {
      host = running->host;
    } else if (const auto* ended = std::get_if<host_state::Ended>(&slot.state)) {
      // A request before the retry time is refused at once, not held back until then.
      if (!(is_connection && recover && clock::now() >= ended->retry_at)) return unavailable();
      start = true;
    } else {
      return unavailable();
    }
    if (start) {
      // Ids are not reused, because the checks for late events rest on them. With none left,
      // `awaited` stays 0, which no start ever has, and the wait loop below refuses.
      if (slot.last_start_id == std::numeric_limits<std::uint64_t>::max()) {
        if (auto* running = std::get_if<host_state::Running>(&slot.state)) dropped = std::move(running->host);
        slot.state = host_state::Unavailable{};
      } else {
        awaited = ++slot.last_start_id;
        slot.state = host_state::Starting{awaited};
        new_waiters = std::make_shared<StartWaiters>();
        // The signal is entered before the thread runs; with an empty list the start would find
        // itself unwanted and give up.
        new_waiters->add(signal);
        slot.waiters = new_waiters;
        slot.waiters_start_id = awaited;
      }
    }
  }
  if (dropped) {
    shut_down_host(*dropped);
    return unavailable();
  }
  if (new_waiters) {
    // Its own thread: a start waits on a child for up to 15 s and must hold no task worker.
    std::thread(run_host_start, std::weak_ptr<AssistanceHostSlot>(state.slot), new_waiters, awaited).detach();
  }
  while (!host) {
    // The count is read before the state. A change between the two makes wait_change return at
    // once, so no wake-up is lost.
    const std::uint64_t seen = slot.changes.current();
    {
      std::lock_guard guard(slot.lock);
      // Another start has taken the slot; this request does not move over to it.
      if (slot.last_start_id != awaited) return unavailable();
      if (const auto* running = std::get_if<host_state::Running>(&slot.state)) {
        host = running->host;
        break;
      }
      if (!std::holds_alternative<host_state::Starting>(slot.state)) return unavailable();
    }
    if (!slot.changes.wait_change(seen, signal.get())) return unavailable();
  }
  // The slot can say Running for a moment after the link went down. Shutting down here moves it to
  // Ended, from which a later connection can recover.
  if (!host->link->is_ready()) {
    shut_down_host(*host);
    return unavailable();
  }
  return {host, {}};
}

// Gives a host only once its child has reported a port and still runs; otherwise null. It does not
// touch the slot's state, which is the caller's part. Between the longer steps it asks whether the
// start is still wanted.
std::shared_ptr<RunningAssistanceHost> start_assistance_host(const std::shared_ptr<AssistanceHostSlot>& slot,
                                                             const std::shared_ptr<StartWaiters>& waiters,
                                                             std::uint64_t start_id) {
  // 1 and 2: the client needs nothing built here (see host_http.cpp).
  if (!waiters->still_wanted() || !slot->launch_folders) return nullptr;
  const LaunchFolders& folders = *slot->launch_folders;
  // 3 and 4: the program folder and its two files, none of them a link.
  const auto program = platform::real_directory(folders.resource_folder + "/assistance");
  if (!program) return nullptr;
  const auto runtime = platform::real_file(program->path + "/bun.exe", 1, max_runtime_bytes);
  const auto script = platform::real_file(program->path + "/native-assistance.mjs", 1, max_script_bytes);
  if (!runtime || !script) return nullptr;
  // 5. The storage folder.
  const std::string& data = folders.app_data_folder;
  if (data.empty() || data.front() != '/' || !platform::make_directories(data) || !platform::real_directory(data))
    return nullptr;
  const auto data_folder = platform::real_directory(data);
  if (!data_folder || !platform::make_directories(data_folder->path + "/assistance")) return nullptr;
  const auto storage = platform::real_directory(data_folder->path + "/assistance");
  // The path goes into the JSON start line, and the JSON library throws on text that is not UTF-8.
  if (!storage || !is_utf8(storage->path)) return nullptr;
  // 6 and 7.
  const auto host_id = read_or_create_host_id(storage->path);
  // The capability is new for each start, while the host id is kept in the storage folder.
  const auto capability = random_hex_token();
  if (!host_id || !capability) return nullptr;
  // 8 and 9.
  platform::spawn_options options;
  options.program = runtime->path;
  // The capability is not passed here, since other processes can often list arguments; it goes
  // through the child's input.
  options.arguments = {"--no-env-file", "--no-install", script->path};
  options.working_folder = program->path;
  // Inherited values of these could add options to the runtime or change which native module it
  // loads.
  options.removed_environment = {"BUN_OPTIONS", "NAPI_RS_NATIVE_LIBRARY_PATH", "NAPI_RS_FORCE_WASI", "NAPI_RS_WASI_FLAVOR"};
  if (!waiters->still_wanted()) return nullptr;
  // By default, writing to a child that has already exited would end this program; with the signal
  // ignored the write fails instead.
  platform::ignore_broken_pipes();
  platform::status spawn_error;
  std::unique_ptr<platform::child_process> child = platform::child_process::spawn(options, spawn_error);
  if (!child) return nullptr;
  // 10. The line already ends in its one "\n". Input stays open for the host's whole life.
  if (!child->write_input(start_line(*capability, *host_id, storage->path))) {
    child->kill_and_wait();
    return nullptr;
  }
  // 11 and 12.
  auto channel = std::make_shared<ready_channel>();
  // The reader only borrows the child, so each path below joins it before the child is moved or
  // destroyed.
  platform::child_process* reading = child.get();
  std::thread reader([reading, channel] {
    const auto line = reading->read_output_line(max_ready_line + 1);
    // A failed read is sent as well, so the waiting loop learns of it without running to the
    // deadline.
    channel->send(line ? parse_ready_line(*line) : std::nullopt);
  });
  const auto deadline = clock::now() + ready_deadline;
  bool delivered = false;
  // The wait is cut into 100 ms slices so that a cancel or an early exit ends it long before the
  // deadline.
  while (waiters->still_wanted() && clock::now() < deadline) {
    if (channel->wait(100ms)) {
      delivered = true;
      break;
    }
    if (child->poll() != platform::child_process::run_state::running) break;
  }
  // 13.
  const auto port = delivered ? channel->message() : std::nullopt;
  // Killing comes before joining: it ends the child's output, and with that a reader still blocked
  // on it.
  if (!port || child->poll() != platform::child_process::run_state::running || !waiters->still_wanted()) {
    child->kill_and_wait();
    reader.join();
    return nullptr;
  }
  // 14.
  reader.join();
  auto host = std::make_shared<RunningAssistanceHost>();
  host->link = std::make_shared<HostLinkState>(*capability);
  host->stop = std::make_shared<StopChannel>();
  host->start_id = start_id;
  host->slot = slot;
  // Read now, because the child moves into the supervisor thread below.
  host->pid = child->pid();
  host->base_url = "http://127.0.0.1:" + std::to_string(*port);
  host->supervisor = std::thread(supervise_host, std::move(child), host->stop, host->link, start_id,
                                 std::weak_ptr<AssistanceHostSlot>(slot));
  return host;
}

// Accepts an object such as {"version":1,"port":8080} or the same values in order, [1,8080].
// Anything more, less or different gives nothing.
std::optional<std::uint16_t> parse_ready_line(std::string_view line) {
  if (line.empty() || line.size() > max_ready_line) return std::nullopt;
  if (line.back() == '\r') line.remove_suffix(1);
  // The parser ends its input at a NUL byte, which JSON never holds: what follows would go unread.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  bool repeated = false;
  int depth = 0;
  std::set<std::string> keys;
  const nlohmann::json::parser_callback_t watch = [&](int level, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using event_t = nlohmann::json::parse_event_t;
    if (event == event_t::object_start || event == event_t::array_start) ++depth;
    if (event == event_t::object_end || event == event_t::array_end) --depth;
    // The parser keeps one value per key, so {"version":1,"port":80,"port":81} would pass the size
    // test below; only this callback sees the repeat. Level 1 means the keys of the outermost
    // object.
    if (event == event_t::key && level == 1 && !keys.insert(parsed.get<std::string>()).second) repeated = true;
    return true;
  };
  // The last argument turns exceptions off; malformed text comes back as a discarded value.
  const auto value = nlohmann::json::parse(line.begin(), line.end(), watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  const nlohmann::json *version = nullptr, *port = nullptr;
  if (value.is_object()) {
    if (value.size() != 2 || !value.contains("version") || !value.contains("port")) return std::nullopt;
    version = &value["version"];
    port = &value["port"];
  } else if (value.is_array()) {
    if (value.size() != 2) return std::nullopt;
    version = &value[0];
    port = &value[1];
  } else {
    return std::nullopt;
  }
  // Rules out -1, 80.0 and "80", which are not unsigned integers in JSON.
  if (!version->is_number_unsigned() || !port->is_number_unsigned()) return std::nullopt;
  if (version->get<std::uint64_t>() != 1) return std::nullopt;
  const auto number = port->get<std::uint64_t>();
  // The range is tested before narrowing: 65616 cast to 16 bits would become port 80.
  if (number == 0 || number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

std::optional<std::string> host_id_of(std::string_view content) {
  // One line end is allowed, as read_or_create_host_id writes it; a second one makes the length
  // wrong.
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  constexpr std::string_view prefix = "urn:uuid:";
  if (content.size() != 45 || content.substr(0, prefix.size()) != prefix) return std::nullopt;
  if (!is_request_id(content.substr(prefix.size()))) return std::nullopt;
  return std::string(content);
}

std::optional<std::string> read_or_create_host_id(const std::string& storage_folder) {
  const std::string path = storage_folder + "/host-id";
  const auto fresh = new_host_id();
  if (!fresh) return std::nullopt;
  // Creating comes first and reading second, so of two programs starting together one creates the
  // file and the other reads that same id.
  switch (platform::create_new_file(path, *fresh + "\n")) {
    case platform::create_outcome::created:
      return fresh;
    case platform::create_outcome::failed:
      return std::nullopt;
    case platform::create_outcome::exists:
      break;
  }
  // The written form has 46 bytes, the id and its newline. A file that cannot be read or holds
  // something else fails the start and is left as it is.
  const auto content = platform::read_small_file(path, 1, 64, 65);
  if (!content) return std::nullopt;
  return host_id_of(*content);
}

// Each value is dumped as a JSON string, so quotes and line breaks in a path are escaped and the
// text stays one line.
std::string start_line(std::string_view capability, std::string_view host_id, std::string_view storage_folder) {
  return R"({"version":1,"capability":)" + nlohmann::json(std::string(capability)).dump() +
         R"(,"hostId":)" + nlohmann::json(std::string(host_id)).dump() +
         R"(,"storageDirectory":)" + nlohmann::json(std::string(storage_folder)).dump() + "}\n";
}

// May be called repeatedly and from several threads. Ready falls before the list is emptied, so a
// request that tests it under the in-flight lock cannot slip in afterwards.
void reset_host_link(HostLinkState& link) {
  link.ready.store(false, std::memory_order_release);
  std::vector<std::weak_ptr<CancelSignal>> bound;
  {
    std::lock_guard guard(link.in_flight_lock);
    bound.swap(link.in_flight);
    // The cancels, and the wakers they run, happen under the in-flight lock, so a waker must not
    // take it.
    for (const auto& weak : bound)
      if (auto signal = weak.lock()) signal->cancel();
  }
  std::lock_guard guard(link.value_lock);
  // The generation outlives the wipe and grows, say from 4 to 5, so values noted before the reset
  // can be told from later ones.
  const auto generation = link.values.generation;
  link.values = LinkValues{};
  link.values.generation = generation + 1;
}

// Has an effect once per start: a second call finds Ended, and a call for an older host finds
// another id.
void mark_host_ended(AssistanceHostSlot& slot, std::uint64_t start_id) {
  std::shared_ptr<RunningAssistanceHost> replaced;
  {
    std::lock_guard guard(slot.lock);
    const bool own = slot.last_start_id == start_id;
    const bool live = std::holds_alternative<host_state::Starting>(slot.state) ||
                      std::holds_alternative<host_state::Running>(slot.state);
    if (!own || !live) return;
    // The reference is moved out and released after the lock, because releasing the last one joins
    // the supervisor, which may itself want this lock.
    if (auto* running = std::get_if<host_state::Running>(&slot.state)) replaced = std::move(running->host);
    slot.state = host_state::Ended{clock::now() + retry_delay};
    if (slot.waiters) {
      slot.waiters->close();
      slot.waiters.reset();
    }
    // Counted after the new state is set, so a woken waiter that takes the lock finds Ended.
    slot.changes.increment();
  }
  if (replaced) {
    reset_host_link(*replaced->link);
    replaced->drop_stop_sender();
  }
}

// The caller must not hold the slot lock. The slot is marked here because the supervisor does not
// mark it when it is asked to stop.
void shut_down_host(RunningAssistanceHost& host) {
  reset_host_link(*host.link);
  host.drop_stop_sender();
  if (auto slot = host.slot.lock()) mark_host_ended(*slot, host.start_id);
}

void drop_assistance_host_state(AssistanceState& state) {
  // Cancelling first wakes requests that are blocked in an exchange or waiting for a start.
  state.registry.cancel_all();
  std::shared_ptr<RunningAssistanceHost> running;
  {
    std::lock_guard guard(state.slot->lock);
    if (state.slot->waiters) {
      // A start still under way now finds itself unwanted and kills its child.
      state.slot->waiters->close();
      state.slot->waiters.reset();
    }
    if (auto* r = std::get_if<host_state::Running>(&state.slot->state)) running = std::move(r->host);
    state.slot->state = host_state::Unavailable{};
    state.slot->changes.increment();
  }
  // Closed for good, so that no later wait can block on a change that will not come.
  state.slot->changes.close();
  // The wait for the supervisor must come after the slot lock is released: if the child exits by
  // itself just now, the supervisor needs that lock in mark_host_ended.
  if (running) {
    reset_host_link(*running->link);
    running->drop_stop_sender();
    // Requests may still hold the host; its program has ended all the same when this returns.
    running->stop->wait_finished();
  }
}

}  // namespace velm::assistance
