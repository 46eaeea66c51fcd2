/*
 * Hands out seats in rooms and carries frames and close codes to the sockets seated there. A
 * reserve finds or creates the room; its ticket then waits for the link, attaches the socket, fans
 * out its frames and gives the seat back when destroyed. The registry's lock covers counts and
 * states, a room's own lock covers its member list, and the two are never held together. Calls
 * into members, the link or callbacks come after unlocking, on what was gathered under the lock,
 * so they may re-enter the registry.
 */
#include "registry.hpp"

#include <algorithm>

#include <openssl/sha.h>

namespace velm::relay {

struct room {
  std::string channel;

  std::mutex members_lock;  // taken alone, never with the registry's lock
  std::vector<std::pair<const member*, std::weak_ptr<member>>> members;

  // Guarded by the registry's lock.
  enum class link_state { local, subscribing, live, lost } state = link_state::local;
  // Counts tickets, not members: a seat is taken before its socket attaches. A room in the map has
  // at least one.
  std::size_t seats = 0;
  std::vector<std::function<void(bool)>> waiters;
};

std::string channel_of_room(std::string_view room) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(room.data()), room.size(), digest);
  static constexpr char hex[] = "0123456789abcdef";
  // The channel is 75 characters: this 11-character prefix and 64 hex digits. A byte of 0xa7 adds
  // "a", then "7".
  std::string channel = "velm-relay:";
  for (unsigned char byte : digest) {
    channel += hex[byte >> 4];
    channel += hex[byte & 15];
  }
  return channel;
}

// The moved-from ticket is left with a null room, so its destructor releases nothing and each seat
// is given back once.
ticket::ticket(ticket&& other) noexcept
    : owner_(other.owner_), room_(std::move(other.room_)), attached_(other.attached_) {
  other.attached_ = nullptr;
}

ticket::~ticket() {
  if (room_) owner_->release(room_, attached_);
}

// While the subscription is pending, the callback is parked in the room, and on_subscribed or
// on_link(false) runs it. In any other state it runs here, before this returns.
void ticket::when_ready(std::function<void(bool)> ready) {
  bool answer = false;
  {
    std::lock_guard guard{owner_->lock_};
    switch (room_->state) {
      case room::link_state::subscribing:
        room_->waiters.push_back(std::move(ready));
        return;
      case room::link_state::local:
      case room::link_state::live:
        answer = true;
        break;
      case room::link_state::lost:
        break;
    }
  }
  ready(answer);
}

// Joining the list comes before the check for a shutdown or lost link. In the reverse order, a
// close falling between the two steps would miss this socket; as it is, a socket may be shut
// twice, which members must tolerate.
void ticket::attach(const std::shared_ptr<member>& self) {
  {
    std::lock_guard guard{room_->members_lock};
    room_->members.emplace_back(self.get(), self);
    attached_ = self.get();
  }
  // A socket whose upgrade finished after shut_all (or after its room lost the link) was not
  // among the members shut then: it closes now rather than being cut when the grace runs out.
  std::optional<close_code> late;
  {
    std::lock_guard guard{owner_->lock_};
    if (owner_->stopping_) late = owner_->stop_code_;
    else if (room_->state == room::link_state::lost) late = close_code::service_restart;
  }
  if (late) self->shut(*late);
}

void ticket::fan_out(const member* from, const frame_ptr& frame) const {
  owner_->deliver_local(*room_, from, frame);
  if (owner_->link_) owner_->link_->publish(room_->channel, frame);
}

bool ticket::congested() const { return owner_->link_ && owner_->link_->congested(); }

registry::registry(const relay_options& options, const instance_id& self) : options_(options), self_(self) {}

void registry::set_link(room_link* link) {
  std::lock_guard guard{lock_};
  link_ = link;
  // With a link set, reserve refuses seats until on_link(true); without one, rooms stay local and
  // are ready at once.
  link_up_ = link == nullptr;
}

registry::reservation registry::reserve(std::string_view room_text) {
  std::string channel = channel_of_room(room_text);
  bool subscribe = false;
  std::shared_ptr<room> seat;
  {
    std::lock_guard guard{lock_};
    if (stopping_) return {std::nullopt, refusal::stopping};
    if (!link_up_) return {std::nullopt, refusal::link_down};
    if (seats_ >= options_.max_connections) return {std::nullopt, refusal::too_many_connections};
    auto found = rooms_.find(channel);
    if (found == rooms_.end()) {
      if (rooms_.size() >= options_.max_rooms) return {std::nullopt, refusal::too_many_rooms};
      seat = std::make_shared<room>();
      seat->channel = channel;
      rooms_.emplace(channel, seat);
      subscribe = link_ != nullptr;
    } else {
      seat = found->second;
      if (seat->seats >= options_.room_sockets) return {std::nullopt, refusal::room_full};
      // Members left over from before a lost link are on their way out; a newcomer needs the room
      // subscribed again.
      subscribe = seat->state == room::link_state::lost;
    }
    // Set before subscribe is called, since on_subscribed ignores an answer for a room in any
    // other state. Later newcomers find the room subscribing and do not subscribe again.
    if (subscribe) seat->state = room::link_state::subscribing;
    ++seat->seats;
    ++seats_;
  }
  if (subscribe) link_->subscribe(channel);
  return {ticket{*this, std::move(seat)}, refusal::none};
}

// `attached` is only compared, never dereferenced: the member may already be in its destructor. It
// is null when the socket never attached.
void registry::release(const std::shared_ptr<room>& seat, const member* attached) {
  if (attached) {
    std::lock_guard guard{seat->members_lock};
    std::erase_if(seat->members, [attached](const auto& entry) { return entry.first == attached; });
  }
  bool unsubscribe = false;
  std::function<void()> drained;
  {
    std::lock_guard guard{lock_};
    --seats_;
    if (--seat->seats == 0) {
      rooms_.erase(seat->channel);
      unsubscribe = link_ != nullptr;  // the link drops channels it does not hold
    }
    if (stopping_ && seats_ == 0) drained = std::move(drained_);
  }
  if (unsubscribe) link_->unsubscribe(seat->channel);
  if (drained) drained();
}

void registry::deliver_local(room& target, const member* from, const frame_ptr& frame) {
  // Reused by each call on this thread to save allocations, so deliver must not lead back here
  // synchronously. The references are dropped outside the lock because the last one may destroy a
  // member, whose ticket takes the same lock in release.
  thread_local std::vector<std::shared_ptr<member>> recipients;
  {
    std::lock_guard guard{target.members_lock};
    for (const auto& [id, ref] : target.members)
      if (id != from)
        if (auto recipient = ref.lock()) recipients.push_back(std::move(recipient));
  }
  for (const auto& recipient : recipients) recipient->deliver(frame);
  recipients.clear();
}

void registry::shut_members(room& target, close_code code) {
  std::vector<std::shared_ptr<member>> members;
  {
    std::lock_guard guard{target.members_lock};
    for (const auto& [_, ref] : target.members)
      if (auto m = ref.lock()) members.push_back(std::move(m));
  }
  for (auto& m : members) m->shut(code);
}

void registry::on_subscribed(const std::string& channel, bool ok) {
  std::vector<std::function<void(bool)>> waiters;
  {
    std::lock_guard guard{lock_};
    auto found = rooms_.find(channel);
    // An answer that comes after the room emptied or the link dropped is ignored.
    if (found == rooms_.end() || found->second->state != room::link_state::subscribing) return;
    found->second->state = ok ? room::link_state::live : room::link_state::lost;
    waiters.swap(found->second->waiters);
  }
  for (auto& ready : waiters) ready(ok);
}

void registry::on_message(const std::string& channel, const unsigned char* data, std::size_t size) {
  // A message is the sender's instance id followed by the frame; one holding just the id gives an
  // empty frame.
  if (size < instance_id_bytes || size > instance_id_bytes + max_frame_bytes) return;
  if (std::equal(self_.begin(), self_.end(), data)) return;  // our own publish, already delivered here
  std::shared_ptr<room> target;
  {
    std::lock_guard guard{lock_};
    auto found = rooms_.find(channel);
    if (found == rooms_.end() || found->second->state != room::link_state::live) return;
    target = found->second;
  }
  instance_id origin;
  std::copy_n(data, instance_id_bytes, origin.begin());
  auto copy = std::make_shared<frame>(origin, size - instance_id_bytes);
  std::copy_n(data + instance_id_bytes, copy->size(), copy->data());
  // No member has a null id, so everyone in the room receives it.
  deliver_local(*target, nullptr, copy);
}

void registry::on_link(bool up) {
  std::vector<std::function<void(bool)>> waiters;
  std::vector<std::shared_ptr<room>> lost;
  {
    std::lock_guard guard{lock_};
    link_up_ = up;
    // Lost rooms stay lost when the link returns; the next reserve in one subscribes it again.
    if (up) return;
    for (auto& [_, r] : rooms_) {
      r->state = room::link_state::lost;
      for (auto& ready : r->waiters) waiters.push_back(std::move(ready));
      r->waiters.clear();
      lost.push_back(r);
    }
  }
  for (auto& ready : waiters) ready(false);
  // Frames may have been missed while the link failed: the sockets close, and pages resync.
  for (auto& r : lost) shut_members(*r, close_code::service_restart);
}

void registry::shut_all(close_code code, std::function<void()> drained) {
  std::vector<std::shared_ptr<room>> all;
  {
    std::lock_guard guard{lock_};
    stopping_ = true;
    stop_code_ = code;
    if (seats_ == 0) {
      drained_ = nullptr;
    } else {
      drained_ = std::move(drained);
      // A moved-from function has no specified state, so it is emptied to keep the call below from
      // running it while seats remain. The last release runs the stored one.
      drained = nullptr;
    }
    for (auto& [_, r] : rooms_) all.push_back(r);
  }
  if (drained) drained();
  for (auto& r : all) shut_members(*r, code);
}

registry_counts registry::counts() {
  std::lock_guard guard{lock_};
  return {seats_, rooms_.size()};
}

}  // namespace velm::relay
