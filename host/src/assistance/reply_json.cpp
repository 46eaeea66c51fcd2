#include "assistance/reply_json.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace velm::assistance {
namespace {

/// Whether one of the eight bytes at `p` is below 0x20, '"' or '\\' (exact: no false positives).
bool needs_escape(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  constexpr std::uint64_t ones = ~0ULL / 255, highs = ones * 0x80;
  const auto zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (x - ones * 0x20) & ~x & highs;
  return (below_space | zero_byte(x ^ (ones * '"')) | zero_byte(x ^ (ones * '\\'))) != 0;
}

/// The JSON escape of one byte that needs one ('"', '\\' or a control byte).
std::string escape_of(unsigned char c) {
  static constexpr char digits[] = "0123456789abcdef";
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return std::string("\\u00") + digits[c >> 4] + digits[c & 0x0f];
  }
}

/// The positions of the bytes of `text` that need an escape in a JSON string.
std::vector<std::size_t> escapes_in(std::string_view text) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none of them needs one.
    while (i + 8 <= text.size() && !needs_escape(text.data() + i)) i += 8;
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') at.push_back(i);
  }
  return at;
}

}  // namespace

/// {"status":…,"contentType":"application/json","body":<body as a JSON string>}, or the empty form
/// without a body. The body is escaped inside its own buffer when it has the room (the reply
/// reader leaves some), so a reply of megabytes is not copied again.
std::string result_json(long status, std::optional<std::string> body) {
  const std::string head = "{\"status\":" + std::to_string(status);
  if (!body) return head + ",\"contentType\":null,\"body\":\"\"}";
  const std::string prefix = head + ",\"contentType\":\"application/json\",\"body\":\"";
  constexpr std::string_view suffix = "\"}";
  std::string& text = *body;
  const auto escapes = escapes_in(text);
  std::size_t grown = text.size() + prefix.size() + suffix.size();
  for (const auto at : escapes) grown += escape_of(static_cast<unsigned char>(text[at])).size() - 1;
  const std::size_t old_size = text.size();
  text.resize(grown);
  // From the end backwards: each run of plain bytes moves once, to its final place.
  char* data = text.data();
  std::size_t write = grown - suffix.size();
  std::memcpy(data + write, suffix.data(), suffix.size());
  std::size_t run_end = old_size;
  for (auto it = escapes.rbegin(); it != escapes.rend(); ++it) {
    const std::size_t run = run_end - (*it + 1);
    write -= run;
    std::memmove(data + write, data + *it + 1, run);
    const std::string escaped = escape_of(static_cast<unsigned char>(data[*it]));
    write -= escaped.size();
    std::memcpy(data + write, escaped.data(), escaped.size());
    run_end = *it;
  }
  write -= run_end;
  std::memmove(data + write, data, run_end);
  std::memcpy(data, prefix.data(), prefix.size());
  return std::move(text);
}

}  // namespace velm::assistance
