/*
 * Splits a policy at its semicolons, trims each part and rebuilds the list with the binding added
 * to the connect-src directive. The white-space helpers work on UTF-8 bytes and serve both the
 * trimming and the search for a directive's name. An error returns at once, with no partly
 * rewritten policy.
 */
#include <vector>

#include "startup/startup.hpp"

namespace velm::startup {
namespace {

/// The length of the Unicode white-space character at the start of `text` (UTF-8), or 0.
std::size_t space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  // Bytes past the end read as 0, which matches no pattern below, so a cut-off sequence is not
  // taken for a space.
  const auto b = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;                    // U+0085, U+00A0
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;                       // U+1680
  if (c == 0xe2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
    return 3;                                                                    // U+2000-200A, 2028, 2029, 202F
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;                       // U+205F
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;                       // U+3000
  return 0;
}

/// The length of the Unicode white-space character at the end of `text`, or 0.
std::size_t space_at_end(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    // The match must fill the whole tail: for a final U+00A0 (c2 a0), n = 1 sees only a0 and
    // fails, then n = 2 matches.
    if (space_at_start(text.substr(text.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

std::string_view first_word(std::string_view part) {
  std::size_t end = 0;
  while (end < part.size() && space_at_start(part.substr(end)) == 0) ++end;
  return part.substr(0, end);
}

}  // namespace

policy_rewrite rewrite_connect_src(std::string_view policy, std::string_view expected, std::string_view binding) {
  std::vector<std::string> parts;
  bool seen = false;
  std::size_t start = 0;
  // At start == size the last part is empty, as after "a;"; the next start is size + 1, which ends
  // the loop.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = trim(policy.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    if (first_word(part) != "connect-src") {
      parts.emplace_back(part);
      continue;
    }
    // A second connect-src is refused even when it equals the expected text.
    if (seen || part != expected) return {false, "Unexpected native connection policy"};
    seen = true;
    parts.push_back(std::string(expected) + " " + std::string(binding) + "/");
  }
  if (!seen) return {false, "Missing native connection policy"};
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : "; ") + part;
  return {true, joined};
}

}  // namespace velm::startup
