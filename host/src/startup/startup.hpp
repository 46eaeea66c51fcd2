// Host start-up: the relay binding built into the executable, the connection policy, and the
// ordered start of the application. Every failure before the event loop is fatal: a fixed text with
// its source location on standard error, exit code 101, no window.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "app_context/app_context.hpp"

namespace velm::commands {
class dispatcher;
}

namespace velm::startup {

/// The slot's markers: the binding sits between them.
inline constexpr std::string_view slot_prefix = "VELM_NATIVE_RELAY_BINDING=";
inline constexpr std::string_view slot_suffix = "|END_VELM_NATIVE_RELAY_BINDING|";

/// Hands `data` and `length` through an empty assembler statement, so the optimiser cannot fold
/// the checks below into the values the slot was built with.
inline std::string_view opaque_slot(const char* data, std::size_t length) {
  asm volatile("" : "+r"(data), "+r"(length));
  return {data, length};
}

/// The binding between the two markers (possibly empty); nullopt when the slot is shorter than a
/// marker or does not begin with the prefix and end with the suffix, each counted separately (so
/// 56 bytes can never hold both).
std::optional<std::string_view> binding_from_slot(std::string_view slot);

/// The outcome of the connect-src rewrite: the new policy, or one of the two errors.
struct policy_rewrite {
  bool ok = false;
  std::string text;  ///< ok: the policy; failure: "Missing native connection policy" or
                     ///< "Unexpected native connection policy"
};

/// Rewrites the one connect-src directive of `policy`, which must read exactly `expected`, into
/// `expected` + " " + `binding` + "/". Parts are trimmed of Unicode white space, empty parts are
/// dropped, and parts are joined with "; ".
policy_rewrite rewrite_connect_src(std::string_view policy, std::string_view expected, std::string_view binding);

/// Writes `text` and `where` on standard error and ends the process with exit code 101.
[[noreturn]] void fatal(std::string_view text, std::source_location where = std::source_location::current());

/// What one host executable is built with.
struct host_build {
  /// The relay binding slot, as read through `opaque_slot`.
  std::string_view slot;
  /// Builds the generated context; run on the context thread.
  std::function<app_context::context()> build_context;
  /// The one connect-src directive the built policy must carry: "connect-src 'self' " + gateway.
  std::string expected_connect_src;
  /// Runs once on the main thread after a successful setup step; empty in the shipped host
  /// (test builds observe the page through it).
  std::function<void(platform::app&)> on_ready;
  /// Test builds only: routes commands of their own before the window exists.
  std::function<void(commands::dispatcher&)> extra_routes;
};

/// Starts the host; never returns. Exits with the event loop's code once the main window is gone,
/// or 101 on a start-up failure.
[[noreturn]] void run_host(const host_build& build);

}  // namespace velm::startup
