// Verified copy writes into a granted folder, and their cancellation.
//
// Files in the granted folder:
//   "Velm-<grant>-A.velm", "Velm-<grant>-B.velm"   slots 0 and 1
//   ".Velm-<grant>-<64 hex>.tmp"                    the write in progress
// A slot file is only ever replaced, in one rename, by a temporary file that was written whole,
// flushed and read back; the slot is read back once more after the rename. The other slot is never
// touched. At most one write runs in the whole host.
//
// Failure codes:
//   VELM_COPY_PERMISSION       wrong caller; the grant does not load or its folder changed; a slot
//                              name held by a folder or a link; forgetting under a broken lock
//   VELM_COPY_FILE_INVALID     a malformed grant or request id, slot, or ciphertext
//   VELM_COPY_BUSY             another write is running (or, when forgetting, one on that grant)
//   VELM_COPY_CANCELLED        the request was cancelled before it arrived or while it ran
//   VELM_COPY_READBACK_FAILED  creating, writing, flushing, renaming or reading back failed or
//                              gave other bytes; a broken lock; a write that failed unexpectedly
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"
#include "copies/copy_store.hpp"

namespace velm::copies {

inline constexpr std::string_view copy_file_invalid_code = "VELM_COPY_FILE_INVALID";
inline constexpr std::string_view copy_busy_code = "VELM_COPY_BUSY";
inline constexpr std::string_view copy_cancelled_code = "VELM_COPY_CANCELLED";
inline constexpr std::string_view copy_readback_failed_code = "VELM_COPY_READBACK_FAILED";

/// The only copy generation ever written.
inline constexpr std::string_view copy_magic = "VELMPK2\n";
inline constexpr std::size_t ciphertext_limit = 44'739'244;  ///< 33,554,432 bytes take 44,739,243
inline constexpr std::size_t copy_size_min = 40;
inline constexpr std::size_t copy_size_max = 33'554'432;
inline constexpr std::size_t write_chunk = 1'048'576;  ///< the cancel flag is read before each one
inline constexpr std::size_t read_piece = 65'536;
inline constexpr std::size_t cancellations_kept = 32;
inline constexpr std::chrono::seconds cancellation_lifetime{60};

/// Canonical unpadded base64url: the URL-safe alphabet only, no "=", the spare low bits zero.
/// nullopt for anything else.
std::optional<std::string> decode_base64url(std::string_view text);

/// SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

/// The name of slot 0 ("A") or 1 ("B") of a grant.
std::string slot_file_name(std::string_view grant_id, unsigned slot);

using copy_clock = std::function<std::chrono::steady_clock::time_point()>;

/// Points where tests step in; empty in the shipped host.
struct write_hooks {
  /// Under the state's lock, just before a write is registered.
  std::function<void()> registering;
  /// After each chunk of the temporary file was written; `written` counts the bytes so far.
  std::function<void(std::size_t written)> after_chunk;
};

/// copy_write from the id checks to the registration: ids, lock, busy, remembered cancellation.
/// Answers the registered write, or the failure in `refusal`.
struct registration {
  std::optional<ActiveWrite> write;
  commands::answer refusal;
};
registration register_copy_write(CopyState& state, std::chrono::steady_clock::time_point now,
                                 std::string_view grant_id, std::string_view request_id,
                                 const write_hooks& hooks = {});

/// The write itself, off the event loop and without the lock: checks the slot and ciphertext,
/// decodes, writes and verifies the temporary file, re-checks the grant, renames it over the slot
/// and verifies the slot. Answers {"sha256":…,"bytes":…} or a failure code.
commands::answer blocking_copy_write(const CopyStore& store, const ActiveWrite& write, unsigned slot,
                                     std::string_view ciphertext, const write_hooks& hooks = {});

/// Clears the active write when it is still the one of `registration` and the lock is not broken.
/// Never fails; never clears a later write, even one reusing the request id.
void release_active_write(CopyState& state, std::uint64_t registration);

/// copy_cancel after the caller check: flags the running write of `request_id`, or remembers the
/// id for a write still to come (32 at most, each for 60 seconds).
commands::answer cancel_copy_write(CopyState& state, std::chrono::steady_clock::time_point now,
                                   std::string_view request_id);

/// copy_forget after the caller check: removes the grant file of `id` unless a write on it runs.
commands::answer forget_grant(CopyStore& store, std::string_view id);

}  // namespace velm::copies
