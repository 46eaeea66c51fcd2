// Starting, supervising and ending the assistance host program ("assistance/bun.exe" running
// "native-assistance.mjs"): the start line on its input, its `Ready` line on its output, then
// loopback HTTP until it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assistance/assistance_state.hpp"

namespace velm::assistance {

inline constexpr std::uint64_t max_runtime_bytes = 536'870'912;  // "bun.exe"
inline constexpr std::uint64_t max_script_bytes = 67'108'864;    // "native-assistance.mjs"
inline constexpr std::chrono::milliseconds ready_deadline{15000};
inline constexpr std::chrono::milliseconds retry_delay{1000};
inline constexpr std::chrono::milliseconds stop_grace{2000};

/// The host for one admitted request, starting one for a connection request when the slot allows
/// it; VELM_ASSISTANCE_HOST_UNAVAILABLE otherwise. Waits (raced with `signal`) while a start runs.
struct acquired {
  std::shared_ptr<RunningAssistanceHost> host;
  std::string code;
};
acquired acquire_host(AssistanceState& state, bool is_connection, bool recover,
                      const std::shared_ptr<CancelSignal>& signal);

/// One start, from the program's checks to the `Ready` line: the running host, or nothing (every
/// failure is silent and kills a spawned child). Blocks; runs on a thread of its own.
std::shared_ptr<RunningAssistanceHost> start_assistance_host(const std::shared_ptr<AssistanceHostSlot>& slot,
                                                             const std::shared_ptr<StartWaiters>& waiters,
                                                             std::uint64_t start_id);

/// The port of a `Ready` line (without its "\n"; one trailing "\r" allowed), or nothing.
std::optional<std::uint16_t> parse_ready_line(std::string_view line);

/// The host id held by a "host-id" file's content, or nothing when the content is not one.
std::optional<std::string> host_id_of(std::string_view content);

/// Reads the "host-id" of `storage_folder`, creating it on the first start.
std::optional<std::string> read_or_create_host_id(const std::string& storage_folder);

/// The start line: {"version":1,"capability":…,"hostId":…,"storageDirectory":…} and one "\n".
std::string start_line(std::string_view capability, std::string_view host_id, std::string_view storage_folder);

/// Ends the link's use: not ready any more, every bound request cancelled, every value cleared and
/// the generation moved on.
void reset_host_link(HostLinkState& link);

/// Moves the slot to Ended when it still belongs to the start `start_id` (Starting or Running).
void mark_host_ended(AssistanceHostSlot& slot, std::uint64_t start_id);

/// Resets the host's link, asks its supervisor to stop it and marks the slot Ended when it is still
/// the host's.
void shut_down_host(RunningAssistanceHost& host);

/// The program's end: every request cancelled, the slot Unavailable, a running host stopped (its
/// input closed, killed 2 s later if still running).
void drop_assistance_host_state(AssistanceState& state);

/// 64 lowercase hexadecimal digits from 32 secure random bytes; nothing when the source fails.
std::optional<std::string> random_hex_token();

}  // namespace velm::assistance
