/*
 * Turns the argument list into a settings object, or into a message when there is a fault or help
 * is asked for. Arguments are read in flag and value pairs; a table maps the flag to a small
 * function that checks the value and stores it. The same table supplies the names in the usage
 * text, so a new flag needs one entry there. Rules that span several settings are checked after
 * the loop, once all values are known.
 */
#include "options.hpp"

#include <charconv>
#include <functional>
#include <map>
#include <thread>

namespace velm::relay {
namespace {

// Accepts the text only if the number uses all of it and lies within min and max, both included.
// "80x" fails because parsing stops at the x, and "70000" fails for a 16-bit port because it
// overflows the type. On failure out keeps its old value.
template <class T>
bool parse_number(std::string_view text, T& out, T min, T max) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < min || value > max) return false;
  out = value;
  return true;
}

// Takes 1 ms up to 86,400,000 ms, which is 24 hours; zero is refused, so a timeout cannot be
// switched off this way.
bool parse_ms(std::string_view text, std::chrono::milliseconds& out) {
  std::int64_t ms = 0;
  if (!parse_number<std::int64_t>(text, ms, 1, 86'400'000)) return false;
  out = std::chrono::milliseconds{ms};
  return true;
}

// Takes 1 up to 2^40; zero is refused, so a limit cannot be set to nothing.
bool parse_size(std::string_view text, std::size_t& out) {
  return parse_number<std::size_t>(text, out, 1, std::size_t{1} << 40);
}

using setter = std::function<bool(relay_options&, std::string_view)>;

const std::map<std::string_view, setter>& setters() {
  // Built on first use and kept for the life of the process. The keys are views of string
  // literals, so they stay valid, and the map's order makes the usage text list the flags sorted.
  static const std::map<std::string_view, setter> table{
      {"--host", [](relay_options& o, std::string_view v) { o.host = v; return !v.empty(); }},
      {"--port", [](relay_options& o, std::string_view v) { return parse_number<std::uint16_t>(v, o.port, 0, 65535); }},
      {"--threads", [](relay_options& o, std::string_view v) { return parse_number<unsigned>(v, o.threads, 1, 1024); }},
      {"--max-connections", [](relay_options& o, std::string_view v) { return parse_size(v, o.max_connections); }},
      {"--max-rooms", [](relay_options& o, std::string_view v) { return parse_size(v, o.max_rooms); }},
      {"--room-sockets", [](relay_options& o, std::string_view v) { return parse_size(v, o.room_sockets); }},
      {"--window-frames", [](relay_options& o, std::string_view v) { return parse_size(v, o.window_frames); }},
      {"--window-bytes", [](relay_options& o, std::string_view v) { return parse_size(v, o.window_bytes); }},
      {"--window-ms", [](relay_options& o, std::string_view v) { return parse_ms(v, o.window); }},
      {"--queue-frames", [](relay_options& o, std::string_view v) { return parse_size(v, o.queue_frames); }},
      {"--queue-bytes", [](relay_options& o, std::string_view v) { return parse_size(v, o.queue_bytes); }},
      {"--handshake-timeout-ms", [](relay_options& o, std::string_view v) { return parse_ms(v, o.handshake_timeout); }},
      {"--idle-timeout-ms", [](relay_options& o, std::string_view v) { return parse_ms(v, o.idle_timeout); }},
      {"--write-timeout-ms", [](relay_options& o, std::string_view v) { return parse_ms(v, o.write_timeout); }},
      {"--stats-interval-ms", [](relay_options& o, std::string_view v) { return parse_ms(v, o.stats_interval); }},
      {"--tls-cert", [](relay_options& o, std::string_view v) { o.tls_cert = v; return !v.empty(); }},
      {"--tls-key", [](relay_options& o, std::string_view v) { o.tls_key = v; return !v.empty(); }},
      {"--redis", [](relay_options& o, std::string_view v) { o.redis = parse_redis_address(v); return o.redis.has_value(); }},
      {"--redis-backlog-bytes", [](relay_options& o, std::string_view v) { return parse_size(v, o.redis_backlog_bytes); }},
  };
  return table;
}

}  // namespace

std::optional<redis_address> parse_redis_address(std::string_view text) {
  redis_address address;
  if (text.starts_with("unix:")) text.remove_prefix(5);
  if (text.starts_with('/')) {
    address.unix_path = text;
    return address;
  }
  // "localhost:6380" splits into host and port, while "localhost" alone keeps the default port
  // 6379. ":6380" has no host and is refused.
  auto colon = text.rfind(':');
  std::string_view host = colon == std::string_view::npos ? text : text.substr(0, colon);
  if (host.empty()) return std::nullopt;
  if (colon != std::string_view::npos &&
      !parse_number<std::uint16_t>(text.substr(colon + 1), address.port, 1, 65535))
    return std::nullopt;
  address.host = host;
  return address;
}

std::string usage() {
  std::string text = "usage: velm-relay [--flag value]...\nflags:";
  for (const auto& [name, _] : setters()) (text += ' ') += name;
  return text + "\n";
}

parse_result parse_options(const std::vector<std::string_view>& args) {
  relay_options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return {std::nullopt, usage()};
    auto found = setters().find(args[i]);
    if (found == setters().end()) return {std::nullopt, "unknown flag " + std::string{args[i]}};
    if (i + 1 == args.size()) return {std::nullopt, std::string{args[i]} + " needs a value"};
    // The increment consumes the value, so the loop moves on to the next flag and args[i - 1]
    // names the flag at fault. A flag given twice keeps its last value.
    if (!found->second(options, args[++i]))
      return {std::nullopt, "bad value for " + std::string{args[i - 1]}};
  }
  if (options.tls_cert.empty() != options.tls_key.empty())
    return {std::nullopt, "--tls-cert and --tls-key go together"};
  // Zero here means that no --threads was given, since the flag itself refuses 0.
  // hardware_concurrency may return 0 when it cannot tell, and the pool needs at least one
  // context.
  if (options.threads == 0) options.threads = std::max(1u, std::thread::hardware_concurrency());
  return {std::move(options), {}};
}

}  // namespace velm::relay
