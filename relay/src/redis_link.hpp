// Rooms across processes through Redis pub/sub. hiredis formats the commands and parses the
// replies; Asio owns the two sockets (one publishing, one subscribed) on a strand of their own.
// Losing either socket drops both: the registry closes the rooms, and the link reconnects.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include <optional>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <hiredis/hiredis.h>

#include "options.hpp"
#include "registry.hpp"

namespace velm::relay {

class redis_link final : public room_link {
 public:
  redis_link(boost::asio::io_context& io, redis_address address, std::size_t backlog_budget);
  ~redis_link() override;

  void start(registry& rooms);  // connects, and keeps reconnecting until stop
  void stop();

  void subscribe(const std::string& channel) override;
  void unsubscribe(const std::string& channel) override;
  void publish(const std::string& channel, const frame_ptr& frame) override;
  bool congested() const override { return backlog_.load(std::memory_order_relaxed) > backlog_budget_; }

 private:
  struct connection;
  struct command {
    std::unique_ptr<char, void (*)(char*)> bytes{nullptr, redisFreeCommand};
    std::size_t size = 0;
    std::size_t backlog = 0;  // publish bytes it carries
  };
  enum class awaits { config, publish, ping };
  enum class sub_state { none, subscribing, subscribed, unsubscribing };
  struct channel_entry {
    bool wanted = false;
    sub_state state = sub_state::none;
  };

  static command format(std::initializer_list<boost::asio::const_buffer> args, std::size_t backlog = 0);
  void connect();
  void on_connected(const std::shared_ptr<connection>& c);
  void read(const std::shared_ptr<connection>& c);
  void send(connection& c, command bytes, std::optional<awaits> answer);
  void write(const std::shared_ptr<connection>& c);
  void drop(const char* why);
  void on_pub_reply(connection& c, const redisReply* reply);
  void on_sub_reply(const redisReply* reply);
  void step(const std::string& channel);
  void health_check();

  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  redis_address address_;
  std::size_t backlog_budget_;
  std::atomic<std::size_t> backlog_{0};  // bytes published and not yet written to Redis

  // Everything below lives on the strand.
  registry* rooms_ = nullptr;
  bool stopped_ = false;
  bool up_ = false;
  unsigned generation_ = 0;  // raised at every drop; older connections' handlers do nothing
  std::shared_ptr<connection> pub_, sub_;
  std::map<std::string, channel_entry> channels_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer health_timer_;
  std::chrono::milliseconds backoff_{100};
  std::chrono::steady_clock::time_point ping_sent_{};
  bool ping_pending_ = false;
  bool config_warned_ = false;
  bool unreachable_logged_ = false;
};

}  // namespace velm::relay
