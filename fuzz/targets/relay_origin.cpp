// The relay origin check and the URL parser under it. A parsed URL's serialisation must parse to
// itself (the URL Standard's own idempotence), and an accepted origin must be exactly the HTTPS
// origin of the URL the relay address names. Node's URL parser is the reference in the replay test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "relay_config/relay_config.hpp"
#include "relay_config/url_parser.hpp"

namespace url = velm::relay_config::url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto parsed = url::parse(text)) {
    const std::string href = parsed->href();
    const auto again = url::parse(href);
    VELM_FUZZ_CHECK(again.has_value(), "a serialised URL does not parse");
    VELM_FUZZ_CHECK(again->href() == href, "serialising is not idempotent");
    VELM_FUZZ_CHECK(again->tuple_origin() == parsed->tuple_origin(), "the origin changed on a reparse");
  }

  const auto relay = velm::relay_config::relay_url_from_origin(text);
  if (!relay) {
    VELM_FUZZ_CHECK(!relay.error().empty(), "a refusal without a message");
    return 0;
  }
  const auto parsed = url::parse(text);
  VELM_FUZZ_CHECK(parsed && parsed->scheme == "https", "accepted an origin that is not an HTTPS URL");
  const auto origin = parsed->tuple_origin();
  VELM_FUZZ_CHECK(origin && (text == *origin || text == *origin + "/"), "accepted a URL that is not its own origin");
  VELM_FUZZ_CHECK(relay.value() == "wss://" + origin->substr(8) + "/relay", "the relay address is not the origin's");
  return 0;
}
