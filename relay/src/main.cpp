// velm-relay: forwards each binary frame of a room to the room's other sockets.
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <openssl/rand.h>

#include "log.hpp"
#include "options.hpp"
#include "redis_link.hpp"
#include "registry.hpp"
#include "server.hpp"

namespace asio = boost::asio;
using namespace velm::relay;

namespace {

// Sockets closing with 1001 get this long before the process ends regardless.
constexpr auto shutdown_grace = std::chrono::seconds{3};

// Rearms itself after each summary, so the timer and the context must outlive the run of the pool.
// Cancelling a pending wait hands the handler an error, and it returns without rearming, which
// ends the chain.
void log_stats(asio::steady_timer& timer, relay_context& context) {
  timer.expires_after(context.options.stats_interval);
  timer.async_wait([&timer, &context](boost::system::error_code ec) {
    if (ec) return;
    log_line(context.stats.summary(context.rooms.counts()));
    log_stats(timer, context);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = parse_options(args);
  if (!parsed.options) {
    std::fputs(parsed.message.c_str(), stderr);
    if (!parsed.message.ends_with('\n')) std::fputc('\n', stderr);
    // Help asked for alone exits with 0; a fault, or help mixed with other arguments, exits with
    // 2.
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h") ? 0 : 2;
  }
  const relay_options& options = *parsed.options;

  instance_id self{};
  if (RAND_bytes(self.data(), static_cast<int>(self.size())) != 1) {
    std::fputs("no random source for the instance id\n", stderr);
    return 1;
  }

  // Declared before the contexts: handlers they still hold at their end release their seats.
  registry rooms{options, self};
  io_pool pool{options.threads};
  relay_context context{options, rooms, pool, {}, {}};
  asio::io_context& io = pool.main();
  // Declared after the pool and so destroyed before it: the link's strand and timers belong to the
  // first context.
  std::unique_ptr<redis_link> link;
  if (options.redis) link = std::make_unique<redis_link>(io, *options.redis, options.redis_backlog_bytes);
  rooms.set_link(link.get());
  server listener{pool, context};

  std::uint16_t port = 0;
  try {
    port = listener.listen();
  } catch (const std::exception& e) {
    std::cerr << "cannot listen: " << e.what() << '\n';
    return 1;
  }
  // Started after the port is bound, so a failed listen ends the process before a connection to
  // Redis is tried.
  if (link) link->start(rooms);
  // Scripts read the port from this first line.
  std::printf("listening on %s:%u\n", options.host.c_str(), static_cast<unsigned>(port));
  // Standard output into a pipe is block-buffered; without the flush a waiting script would not
  // see the port yet.
  std::fflush(stdout);
  log_line(std::string{"started"} + (options.tls_cert.empty() ? "" : " with TLS") + (link ? " with redis" : ""));

  asio::steady_timer stats_timer{io};
  log_stats(stats_timer, context);

  asio::steady_timer grace_timer{io};
  asio::signal_set signals{io, SIGTERM, SIGINT};
  signals.async_wait([&](boost::system::error_code ec, int) {
    if (ec) return;
    log_line("stopping: " + context.stats.summary(rooms.counts()));
    listener.stop();
    stats_timer.cancel();
    if (link) link->stop();
    // Armed before the sockets are asked to close, so a peer that never finishes its close holds
    // the process for about 3 seconds. Whichever comes first, this timer or the callback given to
    // shut_all, stops the pool.
    grace_timer.expires_after(shutdown_grace);
    grace_timer.async_wait([&pool](boost::system::error_code e) {
      if (!e) pool.stop();
    });
    rooms.shut_all(close_code::going_away, [&pool] { pool.stop(); });
  });

  pool.run();
  // The registry outlives the link, so its pointer is cleared before the link is destroyed.
  rooms.set_link(nullptr);
  log_line("stopped");
  return 0;
}
