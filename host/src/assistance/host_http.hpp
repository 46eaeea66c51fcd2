// One loopback HTTP exchange with the assistance host (libcurl): never through a proxy, with the
// client's time-outs, abandoned as soon as its request is cancelled, and a 2xx body read only when
// its type and size are acceptable.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assistance/assistance_state.hpp"

namespace velm::assistance {

struct host_exchange {
  std::string method;  ///< "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  /// A 2xx body longer than this is refused; 0 leaves every body unread.
  std::size_t cap = 0;
};

enum class exchange_outcome {
  replied,          ///< a status (and, for 2xx, a body within the cap)
  transport_error,  ///< no reply: connection refused, time-out, cut before the headers
  cancelled,        ///< the request's signal was cancelled meanwhile
  wrong_type,       ///< 2xx whose Content-Type is not exactly the JSON type
  refused_body,     ///< 2xx body over the cap, cut off, or not UTF-8
};

struct exchange_reply {
  exchange_outcome outcome = exchange_outcome::transport_error;
  long status = 0;
  std::string body;
};

/// Sends `exchange` with `client` and waits for its end or `signal`'s cancel, whichever comes first.
/// Blocks the calling thread.
exchange_reply perform_exchange(const HostHttpClient& client, const host_exchange& exchange, CancelSignal& signal);

}  // namespace velm::assistance
