/*
 * Feeds literal argument lists and address strings to the option parsers and checks the values or
 * the refusal that comes back. A good parse yields an options value, a bad one an empty optional
 * with a message. Table rows run under a SCOPED_TRACE, so a failure names its row.
 */
#include "options.hpp"

#include <gtest/gtest.h>

namespace velm::relay {
namespace {

// The vector copies the views out of the list, whose array dies with the call; the characters stay
// valid because the callers pass string literals.
std::vector<std::string_view> words(std::initializer_list<std::string_view> list) { return list; }

TEST(Options, DefaultsFollowWhatPagesSend) {
  auto parsed = parse_options({});
  ASSERT_TRUE(parsed.options);
  const auto& o = *parsed.options;
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.room_sockets, 65u);
  // Twice the page's send window: 500 frames, 3 MiB per 10,020 ms.
  EXPECT_EQ(o.window_frames, 1000u);
  // 2 × 3 × 1,048,576 bytes.
  EXPECT_EQ(o.window_bytes, 6'291'456u);
  EXPECT_EQ(o.window, std::chrono::milliseconds{10'020});
  // A bound rather than an exact figure: the queue has to hold at least two frames of the largest
  // size.
  EXPECT_GE(o.queue_bytes, 2 * max_frame_bytes);
  EXPECT_FALSE(o.redis);
  EXPECT_GE(o.threads, 1u);
}

TEST(Options, FlagsAndFaults) {
  struct test_case {
    const char* name;
    std::vector<std::string_view> args;
    bool ok;
  };
  // Several rows sit just past a limit: 65536 is one above what 16 bits hold, and "80x" starts
  // with digits, so a parser that stops at the first non-digit would pass it.
  const test_case cases[] = {
      {"port", words({"--port", "8080"}), true},
      {"port too large", words({"--port", "65536"}), false},
      {"port not a number", words({"--port", "80x"}), false},
      {"negative size", words({"--queue-bytes", "-1"}), false},
      {"zero deadline", words({"--write-timeout-ms", "0"}), false},
      {"missing value", words({"--max-rooms"}), false},
      {"unknown flag", words({"--rooms", "3"}), false},
      {"certificate without key", words({"--tls-cert", "c.pem"}), false},
      {"certificate and key", words({"--tls-cert", "c.pem", "--tls-key", "k.pem"}), true},
      {"redis without host", words({"--redis", ":6379"}), false},
      {"redis bad port", words({"--redis", "h:0"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_options(c.args);
    EXPECT_EQ(parsed.options.has_value(), c.ok) << parsed.message;
    if (!c.ok) {
      EXPECT_FALSE(parsed.message.empty());
    }
  }
}

TEST(Options, RedisAddresses) {
  struct test_case {
    const char* text;
    std::string unix_path, host;
    std::uint16_t port;
  };
  // All four fields are compared on each row, so a socket path must leave host empty and still
  // carry the default port 6379.
  const test_case cases[] = {
      {"unix:/run/redis.sock", "/run/redis.sock", "", 6379},
      {"/run/redis.sock", "/run/redis.sock", "", 6379},
      {"redis.local", "", "redis.local", 6379},
      {"10.0.0.2:7000", "", "10.0.0.2", 7000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = parse_redis_address(c.text);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->unix_path, c.unix_path);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
}

}  // namespace
}  // namespace velm::relay
