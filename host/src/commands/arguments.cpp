/*
 * Turns the JSON text of a command's arguments into an object whose fields are fetched by key and
 * expected type, with a worded error for a malformed document, a repeated key, a missing key or a
 * wrong type. Both entry points meet in `read_from`, which runs one `argument_reader` over the
 * text; its single cursor `at_` moves forward through recursive calls. When the text is owned,
 * long top-level strings stay in the source and the parsed object holds only an empty string for
 * them. `text_view` resolves such a key to the source view first, so the source has to live as
 * long as the arguments do.
 */
#include "commands/arguments.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "text/utf8.hpp"

namespace velm::commands {

namespace {

/// A strict JSON reader for argument objects. The general parser reads strings a character at a
/// time, which costs a third of a second on the 44 MB text of a copy write; here runs of plain
/// characters are taken whole. It refuses what the general parser refuses, and also a key repeated
/// in one object at any depth (the general parser would silently keep the last one).
class argument_reader {
 public:
  /// `keep_long_texts`: long top-level texts without escapes are recorded in `long_texts` as
  /// views of `text` (which must outlive them) and read as empty texts.
  argument_reader(std::string_view text, bool keep_long_texts) : text_(text), keep_long_texts_(keep_long_texts) {}
  std::map<std::string, std::string_view, std::less<>> long_texts;

  /// The document; nullopt when it is not JSON. `repeated` names the first key given twice.
  std::optional<nlohmann::json> document() {
    // The cursor starts at 0 and is never rewound, so one reader parses one document. White space
    // is allowed around the value, but anything else after it, as in `{} x`, refuses the whole
    // text.
    skip_space();
    nlohmann::json value;
    if (!read_value(value, 0)) return std::nullopt;
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }
  std::optional<std::string> repeated;

 private:
  // Bounds the recursion of `read_value`, so deeply nested input is refused instead of exhausting
  // the stack. The root has depth 0, so 513 nested arrays are accepted and 514 are not.
  static constexpr int depth_limit = 512;

  bool more() const { return at_ < text_.size(); }
  // Requires `more()`; there is no bounds check here, so callers test for the end first.
  char peek() const { return text_[at_]; }
  void skip_space() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }
  // Consumes `word` only on a full match. Near the end of the text `substr` yields a shorter
  // piece, which simply compares unequal.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool read_value(nlohmann::json& out, int depth) {
    if (!more() || depth > depth_limit) return false;
    switch (peek()) {
      case '{': return read_object(out, depth);
      case '[': return read_array(out, depth);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      // `out` is set before the word is checked; on a mismatch the false result makes the callers
      // drop the whole document, so the early value is never seen.
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return read_number(out);
    }
  }

  bool read_object(nlohmann::json& out, int depth) {
    ++at_;
    out = nlohmann::json::object();
    // Belongs to this one object, so the same name in a parent, child or sibling object is not a
    // repeat.
    std::set<std::string> keys;
    skip_space();
    // The empty object is handled before the loop. After a comma the loop insists on another key,
    // which is what refuses `{"a":1,}`.
    if (more() && peek() == '}') return ++at_, true;
    for (;;) {
      skip_space();
      std::string key;
      if (!more() || peek() != '"' || !read_string(key)) return false;
      skip_space();
      if (!more() || peek() != ':') return false;
      ++at_;
      skip_space();
      nlohmann::json value;
      std::optional<std::string_view> kept;
      // Limited to depth 0 because `long_texts` is keyed by name alone, and a nested key could
      // collide with a top-level one. When nothing is kept the cursor has not moved, and
      // `read_value` reads the same string normally.
      if (depth == 0 && keep_long_texts_ && more() && peek() == '"') kept = long_plain_text();
      if (kept) {
        long_texts[key] = *kept;
        // The empty string keeps the key present and of string type, so the later presence and
        // type checks still pass for a text held as a view.
        value = std::string();
      } else if (!read_value(value, depth + 1)) {
        return false;
      }
      // Reading goes on after a repeat, so a syntax error further along is reported in preference
      // to it. Values are finished before their own key is checked: `{"a":{"b":1,"b":2},"a":3}`
      // reports `b`.
      if (!keys.insert(key).second && !repeated) repeated = key;
      out[key] = std::move(value);
      skip_space();
      if (!more()) return false;
      if (peek() == '}') return ++at_, true;
      if (peek() != ',') return false;
      ++at_;
    }
  }

  bool read_array(nlohmann::json& out, int depth) {
    ++at_;
    out = nlohmann::json::array();
    skip_space();
    if (more() && peek() == ']') return ++at_, true;
    for (;;) {
      skip_space();
      nlohmann::json value;
      // A trailing comma as in `[1,]` fails here, since `]` begins no value and `read_number`
      // refuses it.
      if (!read_value(value, depth + 1)) return false;
      out.push_back(std::move(value));
      skip_space();
      if (!more()) return false;
      if (peek() == ']') return ++at_, true;
      if (peek() != ',') return false;
      ++at_;
    }
  }

  /// Whether none of 8 bytes is a control character, non-ASCII, a quote or a backslash.
  static bool plain_word(const char* bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    // Subtracting 1 from each byte sets the top bit of a zero byte, and `~v` discards bytes whose
    // top bit was already set. XOR with a repeated character turns that character into zero, so
    // the same test finds quotes and backslashes. A borrow can mark a neighbouring byte wrongly,
    // but only when a real match exists, so the yes-or-no answer stays exact.
    const auto has_zero = [&](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    // Must come before the range test, which relies on bytes below 0x80: from 0x20 to 0x7F,
    // subtracting 0x20 neither borrows nor sets the top bit.
    if (word & highs) return false;
    if (((word - ones * 0x20) & ~word & highs) != 0) return false;  // a byte below 0x20
    return !has_zero(word ^ (ones * '"')) && !has_zero(word ^ (ones * '\\'));
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool read_hex4(std::uint32_t& out) {
    // `at_` never exceeds the size, so the subtraction cannot wrap.
    if (text_.size() - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(text_[at_++]);
      if (v < 0) return false;
      out = out << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
  }
  /// The end of the plain run of characters that begins at `from`.
  std::size_t plain_run(std::size_t from) const {
    std::size_t end = from;
    while (end + 8 <= text_.size() && plain_word(text_.data() + end)) end += 8;
    // Finishes byte by byte, at most seven steps: a run of 19 characters before a quote takes two
    // words and then three bytes. Stopping at the end of the text is not an error here; callers
    // check for it.
    while (end < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[end]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++end;
    }
    return end;
  }

  /// A long text at `at_` made only of plain characters, consumed with its quotes; nothing, and
  /// nothing consumed, for any other text.
  std::optional<std::string_view> long_plain_text() {
    const std::size_t end = plain_run(at_ + 1);
    // The run must end at the closing quote. If it stops at an escape or a non-ASCII byte, the
    // source bytes are not taken as a view and the text goes through `read_string`. The length
    // excludes both quotes.
    if (end >= text_.size() || text_[end] != '"' || end - at_ - 1 < long_text) return std::nullopt;
    const auto span = text_.substr(at_ + 1, end - at_ - 1);
    at_ = end + 1;
    return span;
  }

  bool read_string(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      // A run of plain printable ASCII is taken in one piece.
      const std::size_t end = plain_run(at_);
      out.append(text_.substr(at_, end - at_));
      at_ = end;
      if (!more()) return false;
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') return ++at_, true;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        // Non-ASCII text is validated and copied one sequence at a time; an invalid sequence
        // refuses the whole document.
        const auto step = text::read_utf8(text_.substr(at_));
        if (!step.valid) return false;
        out.append(text_.substr(at_, step.length));
        at_ += step.length;
        continue;
      }
      // An escape.
      if (++at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!read_hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low_unit = 0;
            if (!literal("\\u") || !read_hex4(low_unit) || low_unit < 0xDC00 || low_unit > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low_unit - 0xDC00);
          }
          text::append_utf8(out, unit);
          break;
        }
        default: return false;
      }
    }
  }

  bool read_number(nlohmann::json& out) {
    const std::size_t start = at_;
    // The JSON grammar is checked by hand before any conversion, because `from_chars` also accepts
    // forms such as `inf` or `.5`.
    const auto digits = [&] {
      const std::size_t from = at_;
      while (more() && peek() >= '0' && peek() <= '9') ++at_;
      return at_ > from;
    };
    const bool negative = more() && peek() == '-';
    if (negative) ++at_;
    if (!more()) return false;
    // A leading zero stands alone: in `01` the number ends after `0`, and the caller then refuses
    // the stray `1`.
    if (peek() == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    bool integral = true;
    if (more() && peek() == '.') {
      ++at_;
      if (!digits()) return false;
      integral = false;
    }
    if (more() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (more() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digits()) return false;
      integral = false;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    // Integers keep their exact value while they fit, as the general parser does.
    if (integral && !negative) {
      std::uint64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) return out = value, true;
    } else if (integral) {
      std::int64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) return out = value, true;
    }
    // Fractions, exponents and integers too large for 64 bits end up here. 18446744073709551616 is
    // one past the unsigned range and becomes a double, while `1e400` is out of range and refuses
    // the document.
    double value = 0;
    const auto parsed = std::from_chars(first, last, value);
    if (parsed.ec != std::errc() || !std::isfinite(value)) return false;
    out = value;
    return true;
  }

  // In bytes, 65536; shorter texts are copied into the parsed object.
  static constexpr std::size_t long_text = 1 << 16;

  std::string_view text_;
  bool keep_long_texts_;
  std::size_t at_ = 0;
};

}  // namespace

// Passes no owner, so long texts are copied too and `json` need only live until the call returns.
argument<arguments> arguments::read(std::string_view command, std::string_view json) {
  return read_from(command, nullptr, json);
}

argument<arguments> arguments::read_owned(std::string_view command, std::string json) {
  // The string is placed on the heap before a view of it is taken, so handing the pointer on
  // leaves its characters, and the views into them, where they are.
  auto owned = std::make_shared<const std::string>(std::move(json));
  const std::string_view text = *owned;
  return read_from(command, std::move(owned), text);
}

argument<arguments> arguments::read_from(std::string_view command, std::shared_ptr<const std::string> owned,
                                         std::string_view json) {
  argument<arguments> out;
  argument_reader reader(json, owned != nullptr);
  // A byte order mark is not JSON white space: the reader refuses it like any other stray byte.
  auto object = reader.document();
  // Malformed JSON and a valid non-object such as `[]` get the same message, and both are reported
  // ahead of a repeated key.
  if (!object || !object->is_object()) {
    out.error = "invalid args for command `" + std::string(command) + "`: expected an object";
    return out;
  }
  if (reader.repeated) {
    out.error = "invalid args `" + *reader.repeated + "` for command `" + std::string(command) +
                "`: duplicate field `" + *reader.repeated + "`";
    return out;
  }
  out.value = arguments(std::string(command), std::move(*object));
  // The owner is stored next to the views in `long_texts_`, which would dangle without it.
  out.value->source_ = std::move(owned);
  out.value->long_texts_ = std::move(reader.long_texts);
  return out;
}

std::string arguments::refusal(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

// A null counts as present here, so it gives an invalid type error, not a missing key.
argument<bool> arguments::boolean(std::string_view key) const {
  argument<bool> out;
  const auto found = object_.find(key);
  if (found == object_.end())
    out.error = refusal(key, "command " + command_ + " missing required key " + std::string(key));
  else if (!found->is_boolean())
    out.error = refusal(key, "invalid type: " + std::string(found->type_name()) + ", expected a boolean");
  else
    out.value = found->get<bool>();
  return out;
}

// An empty result means the key exists and holds a string; `text_view` relies on this when it
// dereferences its lookup unchecked.
std::string arguments::text_refusal(std::string_view key) const {
  const auto found = object_.find(key);
  if (found == object_.end()) return refusal(key, "command " + command_ + " missing required key " + std::string(key));
  if (!found->is_string()) return refusal(key, "invalid type: " + std::string(found->type_name()) + ", expected a string");
  return {};
}

argument<std::string> arguments::text(std::string_view key) const {
  argument<std::string> out;
  auto view = text_view(key);
  out.error = std::move(view.error);
  if (view) out.value = std::string(*view.value);
  return out;
}

argument<std::string_view> arguments::text_view(std::string_view key) const {
  argument<std::string_view> out;
  out.error = text_refusal(key);
  if (!out.error.empty()) return out;
  const auto kept = long_texts_.find(key);
  // The kept view has to be tried first, because the parsed object holds just an empty string for
  // that key. Either way the result points into storage held by this object and must not outlive
  // it.
  out.value = kept != long_texts_.end() ? kept->second : std::string_view(object_.find(key)->get_ref<const std::string&>());
  return out;
}

argument<std::uint8_t> arguments::u8(std::string_view key) const {
  argument<std::uint8_t> out;
  const auto found = object_.find(key);
  // 255 is accepted; 256 and -1 are integers out of range and give an invalid value, while 2.0 was
  // parsed as a double and gives an invalid type.
  if (found == object_.end())
    out.error = refusal(key, "command " + command_ + " missing required key " + std::string(key));
  else if (found->is_number_unsigned() && found->get<std::uint64_t>() <= 255)
    out.value = static_cast<std::uint8_t>(found->get<std::uint64_t>());
  else if (found->is_number_integer())
    out.error = refusal(key, "invalid value: integer `" + found->dump() + "`, expected u8");
  else
    out.error = refusal(key, "invalid type: " + std::string(found->type_name()) + ", expected u8");
  return out;
}

namespace {

// An absent key and an explicit null both succeed with an engaged outer value around an empty
// inner one; the outer value stays empty only on a type error. `refused` is the message up to the
// type name, and the caller appends what was expected.
template <class T>
argument<std::optional<T>> optional_of(const nlohmann::json& object, std::string_view key, bool (nlohmann::json::*is)() const noexcept,
                                       const std::string& refused) {
  argument<std::optional<T>> out;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    out.value.emplace();
  else if (!((*found).*is)())
    out.error = refused + std::string(found->type_name());
  else
    out.value.emplace(found->get<T>());
  return out;
}

}  // namespace

argument<std::optional<std::string>> arguments::optional_text(std::string_view key) const {
  auto out = optional_of<std::string>(object_, key, &nlohmann::json::is_string, refusal(key, "invalid type: "));
  if (!out) out.error += ", expected a string";
  return out;
}

// A string under the key ends the message with `invalid type: string, expected a boolean`.
argument<std::optional<bool>> arguments::optional_boolean(std::string_view key) const {
  auto out = optional_of<bool>(object_, key, &nlohmann::json::is_boolean, refusal(key, "invalid type: "));
  if (!out) out.error += ", expected a boolean";
  return out;
}

}  // namespace velm::commands
