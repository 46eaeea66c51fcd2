// The listening socket and the two kinds of session: the HTTP exchange that decides whether a
// request upgrades, and the WebSocket session of one room member.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "io_pool.hpp"
#include "options.hpp"
#include "registry.hpp"

namespace velm::relay {

// Counters for the periodic log line; every field only grows.
struct relay_stats {
  std::atomic<std::uint64_t> upgraded{0}, frames_in{0}, bytes_in{0}, deliveries{0};
  std::atomic<std::uint64_t> not_found{0}, refused{0}, handshake_failed{0};
  std::atomic<std::uint64_t> closed_too_big{0}, closed_text{0}, closed_queue{0}, closed_write_deadline{0},
      closed_idle{0};

  std::string summary(const registry_counts& now) const;
};

struct relay_context {
  const relay_options& options;
  registry& rooms;
  io_pool& pool;
  relay_stats stats;
  std::atomic<std::size_t> handshakes{0};  // connections not yet upgraded
};

class server {
 public:
  server(io_pool& pool, relay_context& context);
  ~server();

  // Binds and starts accepting; answers the bound port. Throws on a bind or TLS setup fault.
  std::uint16_t listen();
  void stop();  // from any thread: no new connections

 private:
  void accept();

  io_pool& pool_;
  relay_context& context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::optional<boost::asio::ssl::context> tls_;
};

}  // namespace velm::relay
