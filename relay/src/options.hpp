// Command-line settings of the relay, with the defaults that pages expect.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::relay {

// Largest sealed frame a page sends.
inline constexpr std::size_t max_frame_bytes = 2'097'152;

struct redis_address {
  std::string unix_path;  // set for "unix:/path" or an absolute path
  std::string host;       // else host and port
  std::uint16_t port = 6379;
};

struct relay_options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0 lets the system pick; the chosen port is printed
  unsigned threads = 0;    // 0: one per processor

  std::size_t max_connections = 10'000;
  std::size_t max_rooms = 5'000;
  std::size_t room_sockets = 65;

  // A page sends fewer than 500 frames and at most 3 MiB per 10,020 ms; a sender past twice
  // that is paused (not read) until its window has room again.
  std::size_t window_frames = 1'000;
  std::size_t window_bytes = 6'291'456;
  std::chrono::milliseconds window{10'020};

  // What one recipient may have waiting; past it the recipient is closed (1013), never skipped.
  std::size_t queue_frames = 4'096;
  std::size_t queue_bytes = 16'777'216;

  std::chrono::milliseconds handshake_timeout{10'000};
  std::chrono::milliseconds idle_timeout{60'000};  // a ping after half of it
  std::chrono::milliseconds write_timeout{20'000};
  std::chrono::milliseconds stats_interval{60'000};

  std::string tls_cert;  // PEM chain; with tls_key, every connection is TLS
  std::string tls_key;

  std::optional<redis_address> redis;
  std::size_t redis_backlog_bytes = 67'108'864;  // unsent publishes before senders wait
};

struct parse_result {
  std::optional<relay_options> options;  // absent on a fault or on --help
  std::string message;                   // the fault, or the usage text
};

parse_result parse_options(const std::vector<std::string_view>& args);
std::optional<redis_address> parse_redis_address(std::string_view text);
std::string usage();

}  // namespace velm::relay
