/*
 * Narrows an origin text step by step: a byte filter, the URL parser, a test for a bare https
 * root, then a comparison with the parser's own spelling. Only a text passing all four becomes a
 * wss URL; the others end in a refusal message.
 */
#include "relay_config/relay_config.hpp"

#include <optional>
#include <vector>

#include "relay_config/url_parser.hpp"

namespace velm::relay_config {

namespace {

bool origin_byte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '-' || b == '.' ||
         b == '/' || b == ':' || b == '[' || b == ']';
}

}  // namespace

relay_url_result relay_url_from_origin(std::string_view origin) {
  for (const char c : origin) {
    if (!origin_byte(static_cast<unsigned char>(c))) return relay_url_result::refused(invalid_origin_characters);
  }
  const std::optional<url::parsed_url> parsed = url::parse(origin);
  if (!parsed) return relay_url_result::refused(invalid_origin);

  // User name, password, query and fragment cannot occur: "@", "?" and "#" never pass the byte check.
  const bool https_root = parsed->scheme == "https" && parsed->host && !parsed->host->empty() &&
                          !parsed->opaque_path && parsed->path == std::vector<std::string>{""};
  if (!https_root) return relay_url_result::refused(not_canonical_https_origin);
  // Always has a value here: https_root has established a special, non-file scheme and a host.
  const std::string serialised = *parsed->tuple_origin();
  if (origin != serialised && origin != serialised + "/") return relay_url_result::refused(not_canonical_https_origin);

  constexpr std::string_view https_prefix = "https://";
  return relay_url_result::accepted("wss://" + serialised.substr(https_prefix.size()) + "/relay");
}

}  // namespace velm::relay_config
