// The relay origin check: turns a canonical HTTPS origin into the relay URL the page connects to.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velm::relay_config {

inline constexpr std::string_view invalid_origin_characters = "Invalid native relay origin characters";
inline constexpr std::string_view invalid_origin = "Invalid native relay origin";
inline constexpr std::string_view not_canonical_https_origin = "Native relay requires a canonical HTTPS origin only";

/// Either the relay URL or one of the three refusal messages above.
class relay_url_result {
 public:
  static relay_url_result accepted(std::string url) { return relay_url_result(true, std::move(url)); }
  static relay_url_result refused(std::string_view message) { return relay_url_result(false, std::string(message)); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  /// The relay URL; empty when refused.
  const std::string& value() const { return ok_ ? text_ : empty_; }
  /// The refusal message; empty when accepted.
  const std::string& error() const { return ok_ ? empty_ : text_; }

 private:
  relay_url_result(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_;
  std::string text_;
  inline static const std::string empty_;
};

/// "https://" + host (with a non-default port, if any), optionally followed by "/", gives
/// "wss://" + host + "/relay". Anything else is refused: a byte outside letters, digits and
/// "-./:[]", a text that is not an absolute URL, or a URL that is not exactly its own HTTPS origin.
/// Pure: no input or output of its own.
relay_url_result relay_url_from_origin(std::string_view origin);

}  // namespace velm::relay_config
