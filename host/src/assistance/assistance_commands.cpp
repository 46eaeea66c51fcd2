/*
 * Turns the page's assistance calls into HTTP exchanges with the host and answers in the page's
 * own terms. A request is checked, registered, bound to a host, built from the link values under
 * value_lock, sent with that lock released, and its reply is rewritten under the lock again. The
 * generation read while building ties the two locked steps together, so a late reply cannot
 * overwrite newer values. A connection reply gives the page the token the other actions must
 * present; connect stores an authorization URL, which the open command later takes under the same
 * request id.
 */
#include "assistance/assistance_commands.hpp"

#include <array>
#include <vector>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "assistance/host_http.hpp"
#include "assistance/host_lifecycle.hpp"
#include "assistance/reply_json.hpp"
#include "commands/arguments.hpp"

namespace velm::assistance {
namespace {

using commands::answer;
using json = nlohmann::json;

// Reached through fixed_authorization_url alone, so the URL shown to the page and the prefix
// demanded of the host's URL cannot drift apart.
constexpr std::string_view authorize_path = "/api/accounts/authorize";

struct action_route {
  AssistanceAction action;
  std::string_view name, method, path;
  std::size_t cap;
};
// A new action needs a row here, a case in rewrite_host_reply (otherwise it ends in the refusal at
// its bottom) and its name in the error text of assistance_request, which is written out by hand.
constexpr std::array<action_route, 5> action_routes = {{
    {AssistanceAction::connection, "connection", "GET", "/assistance/connection", small_reply_cap},
    {AssistanceAction::connect, "connect", "POST", "/assistance/connect", small_reply_cap},
    {AssistanceAction::disconnect, "disconnect", "POST", "/assistance/disconnect", small_reply_cap},
    {AssistanceAction::infer, "infer", "POST", "/assistance/infer", infer_reply_cap},
    {AssistanceAction::select, "select", "POST", "/assistance/select", small_reply_cap},
}};

answer unavailable() { return answer::failure(std::string(host_unavailable)); }
answer invalid() { return answer::failure(std::string(host_invalid)); }

/// Same length and bytes, looked at in full whatever differs first.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // A differing bit stays set in diff, so one mismatch at any position survives to the end: 'a' ^
  // 'b' is 0x61 ^ 0x62 = 0x03.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Both conditions can change on other threads, so callers ask again after a wait, and under
// value_lock before they touch the values.
bool ready(const CancelSignal& signal, const HostLinkState& link) { return !signal.cancelled() && link.is_ready(); }

/// The rewritten 2xx body, or the failure the page gets.
struct rewritten {
  // Engaged on success; when empty, `failure` holds the answer to send.
  std::optional<std::string> body;
  answer failure;
};

// `generation` is the value run_request read while building the request. Parsing and URL checks
// come before value_lock is taken, so the lock covers just the comparison and the update.
rewritten rewrite_host_reply(const AssistanceState& state, AssistanceAction action, std::string body,
                             HostLinkState& link, const CancelSignal& signal, const std::string& request_id,
                             std::uint64_t generation) {
  const rewritten refused_invalid{std::nullopt, invalid()}, refused_unavailable{std::nullopt, unavailable()};
  switch (action) {
    case AssistanceAction::infer:
      return {std::move(body), {}};
    case AssistanceAction::disconnect: {
      std::lock_guard guard(link.value_lock);
      // Another request may have changed the link during the exchange; its newer values are then
      // left alone.
      if (!ready(signal, link) || link.values.generation != generation) return refused_unavailable;
      auto& v = link.values;
      // With the token gone, the token check in run_request refuses the other actions until a
      // connection reply brings a new one. The capability stays, so that connection request can
      // still be sent.
      v.host_csrf.reset();
      v.native_token.reset();
      v.pending_url.reset();
      v.pending_request_id.reset();
      v.generation = generation + 1;
      return {std::move(body), {}};
    }
    case AssistanceAction::connect: {
      // Exceptions are switched off: malformed JSON gives a discarded value, which is not an
      // object and is refused by the next check.
      const json parsed = json::parse(body, nullptr, false);
      if (!parsed.is_object() || parsed.size() != 1 || !parsed.contains("url") || !parsed["url"].is_string())
        return refused_invalid;
      const auto& url = parsed["url"].get_ref<const std::string&>();
      if (!check_authorization_url(url, state.settings.account_host)) return refused_invalid;
      std::lock_guard guard(link.value_lock);
      auto& v = link.values;
      // The id is compared as well as the generation because a later connect replaces
      // pending_request_id without moving the generation.
      if (!ready(signal, link) || v.generation != generation || v.pending_request_id != request_id)
        return refused_unavailable;
      v.pending_url = url;
      // Replies to requests built before this point now fail their generation check.
      ++v.generation;
      // The page gets the address without its query; the full URL waits in pending_url for
      // assistance_open_authorization.
      return {json{{"url", fixed_authorization_url(state.settings.account_host)}}.dump(), {}};
    }
    case AssistanceAction::connection:
    case AssistanceAction::select: {
      json parsed = json::parse(body, nullptr, false);
      // The csrf value must have the same form as a request id. Other members of the object are
      // passed on as they came.
      if (!parsed.is_object() || !parsed.contains("csrf") || !parsed["csrf"].is_string() ||
          !is_request_id(parsed["csrf"].get_ref<const std::string&>()))
        return refused_invalid;
      std::lock_guard guard(link.value_lock);
      if (!ready(signal, link)) return refused_unavailable;
      const auto token = native_token_for(link.values, action, parsed["csrf"].get<std::string>(), generation);
      if (!token) return refused_unavailable;
      // A select ends a pending sign-in. The generation needs no extra step here, since
      // native_token_for has already moved it for this action.
      if (action == AssistanceAction::select) {
        link.values.pending_url.reset();
        link.values.pending_request_id.reset();
      }
      // The host's csrf value stays in the link; the page sees the native token in its place.
      parsed["csrf"] = *token;
      // Written again compactly, members ordered by name.
      return {parsed.dump(), {}};
    }
  }
  return refused_invalid;
}

/// Runs one admitted request from `acquire_host` to its answer.
answer run_request(const std::shared_ptr<AssistanceState>& state, const action_route& route, const std::string& id,
                   const std::optional<std::string>& csrf, const std::optional<std::string>& body, bool recover,
                   const std::shared_ptr<CancelSignal>& signal) {
  const bool is_connection = route.action == AssistanceAction::connection;
  // 4.
  const acquired got = acquire_host(*state, is_connection, recover, signal);
  if (!got.host) return answer::failure(got.code);
  // This reference keeps the host, and with it `link`, alive through the exchange even if others
  // let go of it.
  const std::shared_ptr<RunningAssistanceHost> host = got.host;
  HostLinkState& link = *host->link;
  // From here on, cancel and open can find the host by this id, and the signal is listed with the
  // host's link.
  if (!state->registry.bind_request(id, signal, host)) return unavailable();

  // 5. The request, built from values copied under the lock.
  host_exchange exchange;
  exchange.method = std::string(route.method);
  exchange.url = host->base_url + std::string(route.path);
  exchange.cap = route.cap;
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(link.value_lock);
    auto& v = link.values;
    if (!ready(*signal, link)) return unavailable();
    // Remembered for rewrite_host_reply, which compares it with the generation at the time of the
    // reply.
    generation = v.generation;
    if (!v.capability) return unavailable();
    exchange.headers = {{"accept", "application/json"}, {"x-velm-native-capability", *v.capability}, {"x-velm-request-id", id}};
    if (!is_connection) {
      // What the page sends as csrf is the native token. The host's own csrf value is added from
      // the link further down.
      if (!v.native_token || !csrf || !same_secret(*csrf, *v.native_token)) return unavailable();
      // Noted before sending, so that a cancel can clear it while the reply is awaited. It follows
      // the token check, so a request with a wrong token cannot disturb a pending sign-in.
      if (route.action == AssistanceAction::connect) {
        v.pending_url.reset();
        v.pending_request_id = id;
      }
      if (!v.host_csrf) return unavailable();
      exchange.headers.push_back({"origin", host->base_url});
      exchange.headers.push_back({"content-type", "application/json"});
      exchange.headers.push_back({"x-velm-assistance", *v.host_csrf});
      exchange.body = body;
    }
  }
  if (!ready(*signal, link)) return unavailable();

  // 6 to 8.
  exchange_reply reply = perform_exchange(host->client, exchange, *signal);
  switch (reply.outcome) {
    case exchange_outcome::cancelled:
      return unavailable();
    // A transport error or a refused body ends the host; a wrong content type fails this request
    // and leaves the host running.
    case exchange_outcome::transport_error:
      shut_down_host(*host);
      return unavailable();
    case exchange_outcome::wrong_type:
      return ready(*signal, link) ? invalid() : unavailable();
    case exchange_outcome::refused_body:
      shut_down_host(*host);
      return invalid();
    case exchange_outcome::replied:
      break;
  }
  if (!ready(*signal, link)) return unavailable();
  // Any status outside 2xx is passed on as a value without a body, and the link values are not
  // updated from it.
  if (reply.status < 200 || reply.status > 299) return answer::value(result_json(reply.status, std::nullopt));

  // 9 and 10.
  rewritten out = rewrite_host_reply(*state, route.action, std::move(reply.body), link, *signal, id, generation);
  if (!out.body) return out.failure;
  // A cancel may arrive during the rewrite. The page then gets a failure, though changes already
  // made to the link values remain.
  if (!ready(*signal, link)) return unavailable();
  return answer::value(result_json(reply.status, std::move(out.body)));
}

/// Reads the one `requestId` argument of cancel and open, with the caller and id checks.
std::optional<std::string> checked_request_id(commands::command_call& call) {
  auto args = commands::arguments::read(call.command, call.args_json);
  if (!args) {
    // The call is answered here on each refusal, so a caller that gets nothing must return without
    // responding.
    call.respond(answer::failure(args.error));
    return std::nullopt;
  }
  auto id = args.value->text("requestId");
  if (!id) {
    call.respond(answer::failure(id.error));
    return std::nullopt;
  }
  if (call.window_label != commands::main_label) {
    call.respond(unavailable());
    return std::nullopt;
  }
  if (!is_request_id(*id.value)) {
    call.respond(invalid());
    return std::nullopt;
  }
  return id.value;
}

}  // namespace

std::string fixed_authorization_url(std::string_view account_host) {
  return "https://" + std::string(account_host) + std::string(authorize_path);
}

bool check_authorization_url(std::string_view url, std::string_view account_host) {
  // A host the parser would keep as it is: lower-case letters, digits, "-" and ".".
  if (account_host.empty()) return false;
  for (char c : account_host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  // With that exact prefix the scheme, host, absence of port and user, and path are fixed; what
  // follows "?" is the query, which must be one the parser writes back unchanged (no byte it would
  // percent-encode, no "#" starting a fragment).
  const std::string prefix = fixed_authorization_url(account_host) + "?";
  // The "?" belongs to the prefix, so a longer path such as ".../authorizeX?" fails. A shorter URL
  // fails too, which keeps the substr below within range.
  if (url.substr(0, prefix.size()) != prefix) return false;
  const std::string_view query = url.substr(prefix.size());
  if (query.empty()) return false;
  for (const char c : query) {
    // char may be signed; without the cast, bytes from 0x80 up could turn negative and be judged
    // by the wrong bound.
    const auto b = static_cast<unsigned char>(c);
    // Of plain ASCII, 0x21 to 0x7E may pass, less the listed characters: a space (0x20) and DEL
    // (0x7F) are both refused.
    if (b <= 0x20 || b >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'') return false;
  }
  return true;
}

void clear_pending_authorization(HostLinkState& link, std::string_view request_id) {
  std::lock_guard guard(link.value_lock);
  auto& v = link.values;
  // An empty optional equals no id, so with nothing pending the generation stays put.
  if (v.pending_request_id != request_id) return;
  v.pending_url.reset();
  v.pending_request_id.reset();
  ++v.generation;
}

std::optional<std::string> take_pending_authorization(LinkValues& values, std::string_view request_id) {
  // A connect still waiting for its reply has an id but no URL; it is left untouched.
  if (values.pending_request_id != request_id || !values.pending_url) return std::nullopt;
  values.pending_request_id.reset();
  // The URL is emptied as it is returned, so a second call for the same id gets nothing.
  return std::exchange(values.pending_url, std::nullopt);
}

std::optional<std::string> native_token_for(LinkValues& values, AssistanceAction action, const std::string& new_csrf,
                                            std::uint64_t remembered_generation) {
  // A repeated connection reply with the same csrf keeps the token the page already holds, even if
  // the generation has moved.
  if (action == AssistanceAction::connection && values.host_csrf == new_csrf) return values.native_token;
  // With generation 4 remembered and current, a new csrf gets a token and the generation becomes
  // 5; a second reply that also remembers 4 and brings another csrf is refused.
  if (values.generation != remembered_generation) return std::nullopt;
  // Drawn before any field changes, so a failure leaves the old csrf and token paired.
  auto token = random_hex_token();
  if (!token) return std::nullopt;
  values.host_csrf = new_csrf;
  values.native_token = token;
  values.generation = remembered_generation + 1;
  return token;
}

void assistance_request(const std::shared_ptr<AssistanceState>& state, commands::command_call call) {
  // Missing or mistyped arguments: the bridge's refusals, before anything else.
  auto args = commands::arguments::read(call.command, call.args_json);
  if (!args) return call.respond(answer::failure(args.error));
  auto id = args.value->text("requestId");
  if (!id) return call.respond(answer::failure(id.error));
  auto action_name = args.value->text("action");
  if (!action_name) return call.respond(answer::failure(action_name.error));
  const action_route* route = nullptr;
  for (const auto& r : action_routes)
    if (r.name == *action_name.value) route = &r;
  if (!route) {
    return call.respond(answer::failure("invalid args `action` for command `" + call.command + "`: unknown variant `" +
                                        *action_name.value +
                                        "`, expected one of `connection`, `connect`, `disconnect`, `infer`, `select`"));
  }
  auto csrf = args.value->optional_text("csrf");
  if (!csrf) return call.respond(answer::failure(csrf.error));
  auto body = args.value->optional_text("body");
  if (!body) return call.respond(answer::failure(body.error));
  auto recover = args.value->optional_boolean("recover");
  if (!recover) return call.respond(answer::failure(recover.error));

  // 1.
  if (call.window_label != commands::main_label) return call.respond(unavailable());
  if (!is_request_id(*id.value)) return call.respond(invalid());
  if (route->action == AssistanceAction::connection) {
    // These test presence, not content: an empty csrf or body counts as given, and for the other
    // actions `recover` must be absent, even as false. A body of 524288 bytes passes, one more is
    // refused.
    if (*csrf.value || *body.value) return call.respond(invalid());
  } else if (*recover.value || !*csrf.value || !*body.value || (*body.value)->size() > max_request_body) {
    return call.respond(invalid());
  }
  // 2 and 3.
  const std::string& request_id = *id.value;
  const auto signal = state->registry.begin_request(request_id);
  // No signal means the id is already in flight, was cancelled beforehand, or the registry is
  // full.
  if (!signal) return call.respond(unavailable());
  answer out = unavailable();
  if (!signal->cancelled()) {
    // Exceptions stop here so that the request is still ended and answered below.
    try {
      out = run_request(state, *route, request_id, *csrf.value, *body.value, recover.value->value_or(false), signal);
    } catch (...) {
      out = unavailable();
    }
  }
  // Ended before the answer goes out, so the page may reuse the id at once without meeting its old
  // entry.
  state->registry.end_request(request_id, signal);
  call.respond(std::move(out));
}

void assistance_cancel(const std::shared_ptr<AssistanceState>& state, commands::command_call call) {
  const auto id = checked_request_id(call);
  if (!id) return;
  if (!state->registry.cancel_request(*id)) return call.respond(unavailable());
  const auto host = state->registry.host_for_request(*id);
  // No usable host is bound to this id, so there is nobody to tell; the registry has already taken
  // note of the cancel.
  if (!host) return call.respond(answer::null());
  clear_pending_authorization(*host->link, *id);
  std::string capability;
  {
    std::lock_guard guard(host->link->value_lock);
    if (!host->link->is_ready()) return call.respond(answer::null());
    if (!host->link->values.capability) return call.respond(unavailable());
    // Copied out so that the lock is not held during the exchange.
    capability = *host->link->values.capability;
  }
  host_exchange exchange;
  exchange.method = "POST";
  exchange.url = host->base_url + "/native/cancel";
  exchange.headers = {{"origin", host->base_url}, {"content-type", "application/json"}, {"x-velm-native-capability", capability}};
  exchange.body = json{{"requestId", *id}}.dump();
  // The request's own signal is already cancelled and would stop this exchange too, so it runs
  // under a fresh one.
  CancelSignal never;
  const exchange_reply reply = perform_exchange(host->client, exchange, never);
  if (reply.outcome == exchange_outcome::transport_error) {
    shut_down_host(*host);
    return call.respond(unavailable());
  }
  const bool accepted = reply.outcome == exchange_outcome::replied && reply.status >= 200 && reply.status <= 299;
  call.respond(accepted ? answer::null() : unavailable());
}

void assistance_open_authorization(const std::shared_ptr<AssistanceState>& state, commands::command_call call) {
  const auto id = checked_request_id(call);
  if (!id) return;
  // The registry's recent list outlives the request, which is needed because connect has normally
  // been answered by now.
  const auto host = state->registry.host_for_request(*id);
  if (!host) return call.respond(unavailable());
  std::optional<std::string> url;
  {
    std::lock_guard guard(host->link->value_lock);
    if (!host->link->is_ready()) return call.respond(unavailable());
    // Taken before it is checked and opened: if either fails, the URL is gone and a new connect is
    // needed.
    url = take_pending_authorization(host->link->values, *id);
  }
  if (!url || !check_authorization_url(*url, state->settings.account_host) || !host->link->is_ready())
    return call.respond(unavailable());
  if (!state->settings.open_url || !state->settings.open_url(*url)) return call.respond(unavailable());
  call.respond(answer::null());
}

void assistance_binding::bind(const std::shared_ptr<AssistanceState>& state) {
  std::lock_guard guard(lock_);
  // Held weakly, so the routed handlers do not keep the state alive.
  state_ = state;
}

std::shared_ptr<AssistanceState> assistance_binding::state() const {
  std::lock_guard guard(lock_);
  return state_.lock();
}

void route_assistance_commands(commands::dispatcher& dispatcher, std::shared_ptr<assistance_binding> binding) {
  using command = void (*)(const std::shared_ptr<AssistanceState>&, commands::command_call);
  const auto route = [&](std::string_view name, command run) {
    dispatcher.route(name, commands::task_handler([binding, run](commands::command_call call) {
      // Looked up per call, so routes may be set before bind. The thread then owns a strong
      // reference for as long as the command runs.
      auto state = binding->state();
      if (!state) return call.respond(unavailable());
      std::thread([state = std::move(state), run, call = std::move(call)]() mutable {
        // An exception leaving a thread's function would end the whole program through
        // std::terminate.
        try {
          run(state, std::move(call));
        } catch (...) {
          // `call` moved into `run`; the dispatcher's guard is not here to answer.
        }
      }).detach();
    }));
  };
  route("assistance_request", assistance_request);
  route("assistance_cancel", assistance_cancel);
  route("assistance_open_authorization", assistance_open_authorization);
}

}  // namespace velm::assistance
