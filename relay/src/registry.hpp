// Rooms and their sockets. A room lives while it holds a seat; its members receive every frame
// of the others. With a room link (Redis), rooms also span processes: one subscription per room
// that has local seats, and no seat is granted while the link is down.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/beast/websocket/rfc6455.hpp>

#include "frame.hpp"
#include "options.hpp"

namespace velm::relay {

using close_code = boost::beast::websocket::close_code;

// A socket of a room. Both calls come from any thread; implementations hop onto their strand.
class member {
 public:
  virtual ~member() = default;
  virtual void deliver(const frame_ptr& frame) = 0;
  virtual void shut(close_code code) = 0;
};

// What the registry needs from a link between processes (Redis in the server).
class room_link {
 public:
  virtual ~room_link() = default;
  // Answers later through registry::on_subscribed.
  virtual void subscribe(const std::string& channel) = 0;
  virtual void unsubscribe(const std::string& channel) = 0;
  virtual void publish(const std::string& channel, const frame_ptr& frame) = 0;
  // True while unsent publishes exceed their budget: senders wait before reading more.
  virtual bool congested() const = 0;
};

// The channel of a room: its SHA-256 in hex, so neither Redis nor the registry keeps the room.
std::string channel_of_room(std::string_view room);

struct room;
class registry;

// One granted seat in a room, held by the socket from its upgrade to its end.
class ticket {
 public:
  ticket(registry& owner, std::shared_ptr<room> seat) : owner_(&owner), room_(std::move(seat)) {}
  ticket(ticket&& other) noexcept;
  ticket& operator=(ticket&&) = delete;
  ~ticket();

  // Calls `ready` once the room receives frames from every process: true, or false when the link
  // was lost meanwhile. It may run on any thread, at once or later; callers hop onto their strand.
  void when_ready(std::function<void(bool)> ready);
  // From now on `self` receives the room's frames.
  void attach(const std::shared_ptr<member>& self);
  // Hands `frame` to every other member, here and in other processes.
  void fan_out(const member* from, const frame_ptr& frame) const;
  bool congested() const;

 private:
  registry* owner_;
  std::shared_ptr<room> room_;
  const member* attached_ = nullptr;
};

struct registry_counts {
  std::size_t seats = 0;
  std::size_t rooms = 0;
};

class registry {
 public:
  registry(const relay_options& options, const instance_id& self);
  // Set before the first reserve, and cleared before the link goes away.
  void set_link(room_link* link);

  enum class refusal { none, room_full, too_many_rooms, too_many_connections, link_down, stopping };
  struct reservation {
    std::optional<ticket> seat;
    refusal why = refusal::none;
  };
  // A seat in `room`, or why not (every refusal is answered 503).
  reservation reserve(std::string_view room);

  // Room link events (from the link's own strand).
  void on_subscribed(const std::string& channel, bool ok);
  void on_message(const std::string& channel, const unsigned char* data, std::size_t size);
  void on_link(bool up);

  // Closes every member with `code` and refuses new seats; `drained` runs once no seat is left.
  void shut_all(close_code code, std::function<void()> drained);

  registry_counts counts();
  const instance_id& self() const { return self_; }

 private:
  friend class ticket;
  void release(const std::shared_ptr<room>& seat, const member* attached);
  void deliver_local(room& target, const member* from, const frame_ptr& frame);
  static void shut_members(room& target, close_code code);

  const relay_options& options_;
  instance_id self_;
  room_link* link_ = nullptr;

  std::mutex lock_;  // guards everything below and each room's seats, state and waiters
  std::unordered_map<std::string, std::shared_ptr<room>> rooms_;  // by channel
  std::size_t seats_ = 0;
  bool link_up_ = true;
  bool stopping_ = false;
  close_code stop_code_ = close_code::going_away;
  std::function<void()> drained_;
};

}  // namespace velm::relay
