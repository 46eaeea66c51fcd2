// The three assistance commands of the page (window "main" only), run off the task workers:
//   assistance_request(requestId, action, csrf?, body?, recover?)  -> {status, contentType, body} or a code
//   assistance_cancel(requestId)                                   -> null or a code
//   assistance_open_authorization(requestId)                       -> null or a code
// and the rules of the provider's authorization URL, which the native host keeps for the page.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "assistance/assistance_state.hpp"
#include "commands/command_call.hpp"
#include "commands/dispatch_command.hpp"

namespace velm::assistance {

inline constexpr std::size_t max_request_body = 524'288;
inline constexpr std::size_t small_reply_cap = 65'536;
inline constexpr std::size_t infer_reply_cap = 8'388'608;

enum class AssistanceAction { connection, connect, disconnect, infer, select };

/// "https://" + the account host + "/api/accounts/authorize": all the page ever sees of it.
std::string fixed_authorization_url(std::string_view account_host);

/// Whether `url` is a sign-in page of the provider the host may open: https, exactly the account
/// host, no port or user, the authorize path, a non-empty query, no fragment, and already in the
/// form a URL parser would write it back.
bool check_authorization_url(std::string_view url, std::string_view account_host);

/// Clears the pending authorization when it belongs to `request_id` (the generation moves on).
void clear_pending_authorization(HostLinkState& link, std::string_view request_id);
/// Takes the pending URL when it belongs to `request_id`; called under the value lock.
std::optional<std::string> take_pending_authorization(LinkValues& values, std::string_view request_id);

/// The native token standing for `new_csrf`, under the value lock; nothing when the link values
/// moved on since `remembered_generation`.
std::optional<std::string> native_token_for(LinkValues& values, AssistanceAction action, const std::string& new_csrf,
                                            std::uint64_t remembered_generation);

/// The commands themselves; each answers `call` once, blocking the calling thread meanwhile.
void assistance_request(const std::shared_ptr<AssistanceState>& state, commands::command_call call);
void assistance_cancel(const std::shared_ptr<AssistanceState>& state, commands::command_call call);
void assistance_open_authorization(const std::shared_ptr<AssistanceState>& state, commands::command_call call);

/// The state the routed commands serve, set by the setup step once it exists; until then (and after
/// it is released) they answer VELM_ASSISTANCE_HOST_UNAVAILABLE.
class assistance_binding {
 public:
  void bind(const std::shared_ptr<AssistanceState>& state);
  std::shared_ptr<AssistanceState> state() const;

 private:
  mutable std::mutex lock_;
  std::weak_ptr<AssistanceState> state_;
};

/// Routes the three commands through `dispatcher`. Each call moves to a thread of its own at once:
/// its waits (a start, the host's reply, up to 600 s) never hold one of the run time's workers.
void route_assistance_commands(commands::dispatcher& dispatcher, std::shared_ptr<assistance_binding> binding);

}  // namespace velm::assistance
