// The host's side of keeping the recovery reader: `velm_recovery_reader` reads the reader shipped in the
// "recovery" folder beside the executable, with its folders and file checked before, during and after
// the read, and answers its text once its length and SHA-256 are the ones built in.
//
// Failure code answered here, for every cause:
//   VELM_RECOVERY_READER_UNAVAILABLE  wrong window, missing or linked folder, missing, linked, resized
//                                     or directory reader, short read, byte-order mark, digest mismatch,
//                                     invalid UTF-8
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch_command.hpp"
#include "result/result.hpp"

namespace velm::recovery_reader {

inline constexpr std::string_view reader_unavailable = "VELM_RECOVERY_READER_UNAVAILABLE";

/// The reader the host expects: its exact length and its SHA-256 as lowercase hexadecimal.
struct reader_expectation {
  std::uint64_t bytes = 0;
  std::string sha256;
};

/// The length and digest this host was built with (the web build's release.json).
reader_expectation built_expectation();

/// Ok when `path` itself (a final link not followed) is a folder.
result check_recovery_directory(std::string_view path);

/// A zero-filled buffer of the expected length.
std::vector<unsigned char> recovery_reader_buffer(const reader_expectation& expected = built_expectation());

/// The reader's text when `bytes` are exactly the expected reader and valid UTF-8 without a byte-order
/// mark; nullopt otherwise.
std::optional<std::string> verify_recovery_reader(std::span<const unsigned char> bytes,
                                                  const reader_expectation& expected = built_expectation());

/// Where the executable's resources are; nullopt when that cannot be told.
using resource_resolver = std::function<std::optional<std::string>()>;

/// The whole command for one call from `window_label`: the text, or the failure code.
commands::answer read_recovery_reader(std::string_view window_label, const resource_resolver& resources,
                                      const reader_expectation& expected = built_expectation());

/// Routes `velm_recovery_reader` as an inline command of `dispatcher`.
bool route_recovery_reader(commands::dispatcher& dispatcher, resource_resolver resources,
                           reader_expectation expected = built_expectation());

}  // namespace velm::recovery_reader
