/*
 * Makes, stores and rechecks folder grants, each a small JSON file named by a random id and
 * holding one path. Writing and loading depend on each other: the path must be stored in canonical
 * form, since loading accepts it only if resolving it again gives the same text. The shape checks
 * on ids and on the caller are used by the copy commands before they act. Loading returns nothing
 * for whatever it refuses, without telling the reasons apart.
 */
#include "copies/copy_grants.hpp"

#include <array>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/platform.hpp"
#include "text/utf8.hpp"

namespace velm::copies {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_hex(char c) { return is_lower_hex(c) || (c >= 'A' && c <= 'F'); }

result refused(std::string detail) { return result::failure(std::string(copy_permission_code), std::move(detail)); }

/// Reads the grant record without building a document: only the top object's "path" is kept, and
/// a second "path" stops the parse (the document reader would silently keep the last one).
class grant_reader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> path;

  bool null() override { return other_value(); }
  bool boolean(bool) override { return other_value(); }
  bool number_integer(number_integer_t) override { return other_value(); }
  bool number_unsigned(number_unsigned_t) override { return other_value(); }
  bool number_float(number_float_t, const string_t&) override { return other_value(); }
  bool binary(binary_t&) override { return other_value(); }
  bool string(string_t& text) override {
    // Only text directly after the top object's "path" key is kept. In
    // {"a":{"path":"/x"},"path":"/y"} the inner key is met at depth 2 and ignored, so the result
    // is "/y".
    if (depth_ == 1 && path_is_next_) {
      path_is_next_ = false;
      path = std::move(text);
      return true;
    }
    return other_value();
  }
  bool start_object(std::size_t) override { return open(); }
  // An array may appear inside the record but not as the top value.
  bool start_array(std::size_t) override { return depth_ > 0 && open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1 && name == "path") {
      // Returning false from a callback stops the parser, which then reports failure.
      if (path_seen_) return false;
      path_seen_ = path_is_next_ = true;
    }
    return true;
  }
  // Returning false makes malformed text an ordinary failed parse instead of an exception.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A top-level scalar, or a "path" that is not text, ends the parse.
  bool other_value() const { return depth_ > 0 && !(depth_ == 1 && path_is_next_); }
  bool open() {
    // An object or array as the value of "path" is refused, just as a number or null is.
    if (depth_ == 1 && path_is_next_) return false;
    if (depth_ == 0 && top_seen_) return false;
    top_seen_ = true;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  // Counts open objects and arrays together; 1 means directly inside the top object.
  int depth_ = 0;
  bool top_seen_ = false, path_seen_ = false, path_is_next_ = false;
};

}  // namespace

// Accepts exactly the form new_copy_id produces. As the id becomes part of a file name, this also
// keeps slashes and dots out of the path.
bool is_grant_id(std::string_view id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!is_lower_hex(c)) return false;
  return true;
}

// Takes 32 hex digits in groups of 8, 4, 4, 4 and 12, parted by four dashes, 36 characters in all.
// Unlike a grant id, it may hold uppercase digits.
bool is_request_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

result check_copy_caller(std::string_view window_label, const std::optional<std::string>& current_url) {
  if (window_label != "main") return refused("the caller is not the main window");
  if (!current_url) return refused("the caller's address cannot be read");
  if (!platform::is_own_origin_url(*current_url)) return refused("the caller is not at the own origin");
  return result::success();
}

bool is_plain_file(std::string_view path) {
  const auto attributes = platform::attributes_of(path, false);
  return attributes && attributes->kind == platform::entry_kind::regular;
}

std::string new_copy_id() {
  std::array<unsigned char, 32> bytes{};
  // Throws instead of returning a predictable id; when a folder is being chosen, the blocking job
  // turns this into the permission failure.
  if (!platform::secure_random(bytes.data(), bytes.size())) throw std::runtime_error("the secure random source failed");
  constexpr char digits[] = "0123456789abcdef";
  std::string id;
  id.reserve(64);
  for (unsigned char b : bytes) {
    // Each byte gives two digits, high half first: 0x2F becomes "2f", and 32 bytes fill the 64
    // characters.
    id += digits[b >> 4];
    id += digits[b & 0x0F];
  }
  return id;
}

// Does not check the id: load_grant does so beforehand, and a new grant passes one freshly made.
std::string grant_file_path(std::string_view grant_folder, std::string_view id) {
  return std::string(grant_folder) + "/" + std::string(id) + ".json";
}

std::optional<std::string> parse_grant(std::string_view text) {
  // The parser ends its input at a NUL byte, which JSON never holds: what follows would go unread.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  grant_reader reader;
  // The last argument makes the parse strict, so text after the closing brace is refused. A record
  // without "path" parses but leaves the result empty.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true))
    return std::nullopt;
  return std::move(reader.path);
}

std::optional<std::string> load_grant(std::string_view grant_folder, std::string_view id) {
  if (!is_grant_id(id)) return std::nullopt;
  const std::string file_path = grant_file_path(grant_folder, id);
  if (!is_plain_file(file_path)) return std::nullopt;
  auto file = platform::open_plain_file(file_path);
  if (!file) return std::nullopt;
  // One byte more than the limit is asked for, so an oversized file shows itself without being
  // read whole: exactly the limit passes, one byte over is refused.
  std::string text(grant_file_limit + 1, '\0');
  std::size_t filled = 0;
  // A read may return less than was asked for, so reading goes on until the buffer is full or a
  // read gives zero.
  while (filled < text.size()) {
    const auto got = file->read_some(text.data() + filled, text.size() - filled);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    filled += *got;
  }
  if (filled > grant_file_limit) return std::nullopt;
  text.resize(filled);
  const auto stored = parse_grant(text);
  // A NUL would cut the path short at the system call and check another folder than the one stored.
  if (!stored || stored->empty() || stored->find('\0') != std::string::npos) return std::nullopt;
  const auto canonical = platform::canonical_path(*stored);
  // The canonical form is the stored one exactly: a moved, renamed or linked folder differs.
  if (!canonical || *canonical != *stored) return std::nullopt;
  const auto attributes = platform::attributes_of(*canonical, true);
  // The path may still resolve to itself while something other than a folder now stands there.
  if (!attributes || attributes->kind != platform::entry_kind::directory) return std::nullopt;
  return canonical;
}

result write_grant(std::string_view folder_path, platform::open_file& file) {
  // The JSON writer throws on text that is not UTF-8; checking first turns that into a plain
  // refusal.
  if (!text::is_utf8(folder_path)) return refused("the folder's path is not UTF-8 text");
  const std::string text = R"({"path":)" + nlohmann::json(std::string(folder_path)).dump() + "}";
  if (!file.write_all(text.data(), text.size())) return refused("the grant file cannot be written");
  // Flushed before success is reported, so an id is not handed out for a record still waiting to
  // be written.
  if (!file.sync()) return refused("the grant file cannot be flushed");
  return result::success();
}

std::string grant_display_name(std::string_view final_component) {
  std::string name;
  std::size_t count = 0;
  // The limit counts characters, not bytes: a two-byte letter advances the position by 2 but the
  // count by 1, so the cut does not split a character.
  for (std::size_t at = 0; at < final_component.size() && count < display_name_limit; ++count) {
    const auto step = text::read_utf8(final_component.substr(at));
    text::append_utf8(name, step.scalar);
    at += step.length;
  }
  return name.empty() ? std::string("Velm") : name;
}

}  // namespace velm::copies
