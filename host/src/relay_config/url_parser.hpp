// A URL parser following the WHATWG URL Standard for texts made only of ASCII letters, digits and
// "-", ".", "/", ":", "[", "]": the characters a relay origin may hold. Without "@", "?", "#", "%",
// "\" or white space, such a URL has no credentials, query or fragment and needs no percent-encoding,
// so the parser keeps none of those. There is no base URL: relative texts fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::relay_config::url {

/// True for the bytes the parser supports.
bool supported_byte(unsigned char byte);

struct parsed_url {
  std::string scheme;
  /// The serialised host: a domain, "[" IPv6 "]", dotted IPv4, an opaque host or "" (empty host).
  std::optional<std::string> host;
  /// Null when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port;
  /// Set for a URL whose path is one opaque text ("mailto:x").
  std::optional<std::string> opaque_path;
  std::vector<std::string> path;

  bool special() const;
  /// The URL serialiser's output.
  std::string href() const;
  /// The ASCII serialisation of a tuple origin (http, https, ws, wss, ftp); none for an opaque origin.
  std::optional<std::string> tuple_origin() const;
};

/// Parses an absolute URL. Fails (no value) where the standard fails, and for any unsupported byte.
std::optional<parsed_url> parse(std::string_view input);

/// The host parser on a host text of supported bytes; `opaque` for URLs that are not special.
std::optional<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace velm::relay_config::url
