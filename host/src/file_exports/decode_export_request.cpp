/*
 * Turns an action name and a JSON body into a typed export request, or into nothing; each refusal
 * looks the same to the caller. The action picks a mask of wanted fields, a streaming reader
 * collects just those from the top-level object, and the checks for that action then run on the
 * collected texts and numbers. Only when they pass are the values moved into the result. The
 * checks see one request at a time: whether a slice follows the one before it, or matches the
 * announced size and hash, is not decided here.
 */
#include "file_exports/file_export_request.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace velm::file_exports {
namespace {

constexpr std::array<std::string_view, 10> allowed_endings = {
    ".velm", ".velmworkshop", ".velmgen", ".velmreceipt", ".md",
    ".docx", ".fountain",     ".html",    ".json",        ".txt",
};

// Unicode White_Space (it holds U+0085 and not U+FEFF).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Control characters go first, including DEL and U+0080 to U+009F. The slashes would make a name
// into a path, and the others are reserved in Windows file names.
bool is_forbidden(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

// Decodes a text the JSON parser has already checked as UTF-8; answers nothing on a bad sequence.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The leading byte gives the length, and 0 marks a byte that cannot start a sequence. For C3
    // A9 the length is 2, the mask 0x7F >> 2 keeps 3, and 3 << 6 | 0x29 gives U+00E9.
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (t & 0x3F);
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!is_lower_hex(c)) return false;
  return true;
}

bool is_acceptable_mime_type(std::string_view type) {
  if (type.empty() || type.size() > max_mime_type_bytes) return false;
  // Printable ASCII only, with no check of the type's form. A byte from 0x80 up is refused whether
  // char is signed (then it is below 0x20) or unsigned (then it is above 0x7E).
  for (char c : type)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string encode_padded_base64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (n > 1) v |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) v |= bytes[i + 2];
    out += base64_alphabet[(v >> 18) & 63];
    out += base64_alphabet[(v >> 12) & 63];
    out += n > 1 ? base64_alphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? base64_alphabet[v & 63] : '=';
  }
  return out;
}

// The fields a record may carry. A field is present once; a repeat refuses the whole body.
enum Field : unsigned { request_id, filename, mime_type, bytes, sha256, offset, data, field_count };

constexpr std::array<std::string_view, field_count> field_names = {
    "requestId", "filename", "mimeType", "bytes", "sha256", "offset", "data",
};

constexpr bool is_text_field(Field f) { return f != bytes && f != offset; }

// Reads one top-level object through the SAX interface: the default DOM parser would keep the
// last of two equal keys silently, and a repeated field must be refused.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RecordReader(unsigned wanted) : wanted_(wanted) {}

  std::array<std::string, field_count> texts;
  std::array<std::uint64_t, field_count> numbers{};

  // A field's bit is set at its key, before its value. That is enough, since a value of the wrong
  // type stops the parse, and done_ shows that the object was closed.
  bool complete() const { return done_ && (seen_ & wanted_) == wanted_; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  // The parser reports a number here only when it has a minus sign, so an offset of -1 is refused
  // as a wrong type; 1.0 and integers too large for 64 bits arrive as floats and are refused too.
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && current_ && !is_text_field(*current_)) {
      numbers[*current_] = value;
      current_.reset();
      return true;
    }
    return scalar();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && current_ && is_text_field(*current_)) {
      texts[*current_] = std::move(value);
      current_.reset();
      return true;
    }
    return scalar();
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the record is an object, nothing else
    return open();
  }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // Names inside nested values are skipped: {"extra":{"data":1}} neither fills `data` nor counts
    // as a repeat.
    if (depth_ != 1) return true;
    current_.reset();
    for (unsigned f = 0; f < field_count; ++f) {
      if (!(wanted_ & (1u << f)) || field_names[f] != name) continue;
      if (seen_ & (1u << f)) return false;
      seen_ |= 1u << f;
      current_ = static_cast<Field>(f);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A scalar at the top level is not a record; one under a named field has the wrong type.
  bool scalar() {
    if (depth_ == 0) return false;
    if (depth_ == 1 && current_) return false;
    return true;
  }
  bool open() {
    if (depth_ == 0 && done_) return false;
    if (depth_ == 1 && current_) return false;  // a named field holding an object or array
    ++depth_;
    return true;
  }
  bool close() {
    if (--depth_ == 0) done_ = true;
    return true;
  }

  unsigned wanted_;
  unsigned seen_ = 0;
  unsigned depth_ = 0;
  bool done_ = false;
  std::optional<Field> current_;
};

constexpr unsigned bit(Field f) { return 1u << f; }

}  // namespace

bool is_lowercase_uuid_v4(std::string_view text) {
  if (text.size() != 36) return false;
  // Position 14 holds the version and position 19 the variant, whose two top bits are 10 and so
  // leave 8, 9, a or b. Uppercase is refused, so an id has a single spelling.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (i == 14) {
      if (c != '4') return false;
    } else if (i == 19) {
      if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
    } else if (!is_lower_hex(c)) {
      return false;
    }
  }
  return true;
}

bool has_allowed_extension(std::string_view name) {
  // The comparison is by case: "notes.md" passes and "notes.MD" does not.
  for (auto ending : allowed_endings)
    if (name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending) return true;
  return false;
}

bool is_acceptable_filename(std::string_view name) {
  if (name.empty() || name.size() > max_filename_bytes) return false;
  const auto points = code_points(name);
  if (!points || points->empty()) return false;
  if (is_white_space(points->front()) || is_white_space(points->back())) return false;
  if (name.back() == '.' || name.find("..") != std::string_view::npos) return false;
  for (char32_t c : *points)
    if (is_forbidden(c)) return false;
  return has_allowed_extension(name);
}

std::optional<std::vector<std::uint8_t>> decode_padded_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t fill = 0;
  // Only the last two characters may be fill; an "=" anywhere else has no value in base64_value
  // and refuses the text.
  if (!text.empty() && text.back() == '=') fill = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t digits = last ? 4 - fill : 4;
    std::uint32_t v = 0;
    // Fill places count as zero, so v has 24 bits in each group. "QQ==" gives 0x410000 and one
    // byte, 0x41; "QR==" gives the same byte but encodes back as "QQ==", so the comparison below
    // refuses it.
    for (std::size_t k = 0; k < 4; ++k) {
      int d = 0;
      if (k < digits) {
        d = base64_value(text[i + k]);
        if (d < 0) return std::nullopt;
      }
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (digits > 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (digits > 3) out.push_back(static_cast<std::uint8_t>(v));
  }
  // Unused low bits must be zero: only the canonical text of the bytes is accepted.
  if (encode_padded_base64(out) != text) return std::nullopt;
  return out;
}

std::optional<ExportRequest> decode_export_request(std::string_view action, std::string_view body) {
  if (body.size() > max_body_bytes) return std::nullopt;

  Operation operation;
  unsigned wanted;
  if (action == "begin") {
    operation = Operation::begin_export;
    wanted = bit(request_id) | bit(filename) | bit(mime_type) | bit(bytes) | bit(sha256);
  } else if (action == "append") {
    operation = Operation::append_export;
    wanted = bit(request_id) | bit(offset) | bit(data);
  } else if (action == "finish") {
    operation = Operation::finish_export;
    wanted = bit(request_id);
  } else if (action == "cancel") {
    operation = Operation::cancel_export;
    wanted = bit(request_id);
  } else {
    return std::nullopt;
  }

  // The parser would skip a leading byte order mark, which is not JSON white space, and it ends
  // its input at a NUL byte, which JSON never holds: what follows one would go unread.
  if (body.substr(0, 3) == "\xEF\xBB\xBF" || body.find('\0') != std::string_view::npos) return std::nullopt;

  RecordReader reader(wanted);
  bool parsed = false;
  try {
    // The final `true` asks for strict parsing: text after the closing brace makes the parse fail.
    parsed = nlohmann::json::sax_parse(body.begin(), body.end(), &reader,
                                       nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    parsed = false;
  }
  // A missing field would otherwise read as an empty text or as 0, and 0 is a valid offset.
  if (!parsed || !reader.complete()) return std::nullopt;
  auto& t = reader.texts;
  auto& n = reader.numbers;

  switch (operation) {
    case Operation::begin_export: {
      if (!is_lowercase_uuid_v4(t[request_id])) return std::nullopt;
      if (!is_acceptable_filename(t[filename])) return std::nullopt;
      if (!is_acceptable_mime_type(t[mime_type])) return std::nullopt;
      if (n[bytes] < 1 || n[bytes] > max_file_bytes) return std::nullopt;
      if (!is_sha256_hex(t[sha256])) return std::nullopt;
      return ExportRequest{operation, Begin{std::move(t[request_id]), std::move(t[filename]),
                                            std::move(t[mime_type]), n[bytes], std::move(t[sha256])}};
    }
    case Operation::append_export: {
      auto slice = decode_padded_base64(t[data]);
      if (!slice) return std::nullopt;
      if (!is_lowercase_uuid_v4(t[request_id])) return std::nullopt;
      // This bound comes before the sum below: an offset of 18,446,744,073,709,551,615 plus a
      // one-byte slice would wrap to 0 and pass.
      if (n[offset] >= max_file_bytes) return std::nullopt;
      // An empty text decodes without error to no bytes, so the empty slice has to be refused
      // here.
      if (slice->empty() || slice->size() > max_slice_bytes) return std::nullopt;
      if (n[offset] + slice->size() > max_file_bytes) return std::nullopt;
      return ExportRequest{operation, Append{std::move(t[request_id]), n[offset], std::move(*slice)}};
    }
    case Operation::finish_export:
    case Operation::cancel_export:
      if (!is_lowercase_uuid_v4(t[request_id])) return std::nullopt;
      // Finish and cancel carry the same payload type, so `operation` is what tells them apart.
      return ExportRequest{operation, Request{std::move(t[request_id])}};
  }
  return std::nullopt;
}

}  // namespace velm::file_exports
