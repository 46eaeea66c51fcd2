// Command arguments. The reader must accept exactly the texts that are one JSON object with no key
// twice in one object, no byte order mark, no value nested deeper than 512 levels and no number out
// of range; the reference is nlohmann's SAX parser with a handler of its own. The values it reads,
// and a long text kept in the call's own text, must be the DOM's.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "commands/arguments.hpp"

namespace {

class duplicate_watch final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool repeated = false;
  bool object_at_top = false;
  bool too_deep = false;
  bool out_of_range = false;
  std::size_t deepest = 0;

  bool null() override { return top_scalar(); }
  bool boolean(bool) override { return top_scalar(); }
  bool number_integer(number_integer_t) override { return top_scalar(); }
  bool number_unsigned(number_unsigned_t) override { return top_scalar(); }
  bool number_float(number_float_t, const string_t& raw) override {
    double value = 0;
    const auto parsed = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (parsed.ec != std::errc() || !std::isfinite(value)) out_of_range = true;
    return top_scalar();
  }
  bool string(string_t&) override { return top_scalar(); }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    if (levels_.empty() && !seen_top_) object_at_top = true;
    value_at(levels_.size());
    seen_top_ = true;
    levels_.push_back(true);
    keys_.emplace_back();
    return true;
  }
  bool end_object() override {
    levels_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    value_at(levels_.size());
    seen_top_ = true;
    levels_.push_back(false);
    keys_.emplace_back();
    return true;
  }
  bool end_array() override {
    levels_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool key(string_t& name) override {
    if (!keys_.back().insert(name).second) repeated = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool top_scalar() {
    value_at(levels_.size());
    seen_top_ = true;
    return true;
  }
  void value_at(std::size_t depth) {
    if (depth > 512) too_deep = true;
    deepest = std::max(deepest, depth);
  }
  std::vector<bool> levels_;
  std::vector<std::set<std::string>> keys_;
  bool seen_top_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = velm::commands::arguments::read("fuzz", text);

  duplicate_watch watch;
  bool valid = false;
  try {
    valid = nlohmann::json::sax_parse(text.begin(), text.end(), &watch, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    valid = false;
  }
  const bool marked = text.substr(0, 3) == "\xEF\xBB\xBF";
  // nlohmann's lexer ends the input at a NUL byte; JSON has no NUL anywhere, so one means a refusal.
  const bool nul = text.find('\0') != std::string_view::npos;
  const bool expected = !marked && !nul && valid && watch.object_at_top && !watch.repeated && !watch.too_deep && !watch.out_of_range;

  VELM_FUZZ_CHECK(read.value.has_value() == expected, "acceptance differs from the reference reading");
  VELM_FUZZ_CHECK(read.value.has_value() != !read.error.empty(), "a value and an error together, or neither");
  if (!read) return 0;

  // Every top-level key reads back as the DOM holds it.
  const auto dom = nlohmann::json::parse(text, nullptr, false);
  for (const auto& [key, value] : dom.items()) {
    const auto as_text = read.value->text(key);
    VELM_FUZZ_CHECK(as_text.value.has_value() == value.is_string(), "text() disagrees on the type");
    if (value.is_string()) VELM_FUZZ_CHECK(*as_text.value == value.get<std::string>(), "text() changed the value");
    const auto as_flag = read.value->boolean(key);
    VELM_FUZZ_CHECK(as_flag.value.has_value() == value.is_boolean(), "boolean() disagrees on the type");
    const auto as_byte = read.value->u8(key);
    // As the DOM types it: "-0" is a signed integer there too.
    const bool byte = value.is_number_unsigned() && value.get<std::uint64_t>() <= 255;
    VELM_FUZZ_CHECK(as_byte.value.has_value() == byte, "u8() disagrees on the range");
  }

  // The same text kept in its owner, and a long plain text of the input's bytes beside it.
  const auto owned = velm::commands::arguments::read_owned("fuzz", std::string(text));
  VELM_FUZZ_CHECK(owned.value.has_value(), "read_owned refuses what read accepts");
  std::string plain(65'536 + size, 'x');
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(0x20 + (size ? data[i % size] : 0) % 0x5F);
  for (char& c : plain)
    if (c == '"' || c == '\\') c = '.';
  if (watch.deepest >= 512) return 0;  // one level more would be too deep
  const std::string wrapped = "{\"long\":\"" + plain + "\",\"rest\":" + std::string(text) + "}";
  const auto kept = velm::commands::arguments::read_owned("fuzz", wrapped);
  VELM_FUZZ_CHECK(kept.value.has_value(), "a long plain text beside an accepted object is refused");
  const auto view = kept.value->text_view("long");
  VELM_FUZZ_CHECK(view.value.has_value() && *view.value == plain, "the long text kept in place differs");
  const auto copied = kept.value->text("long");
  VELM_FUZZ_CHECK(copied.value.has_value() && *copied.value == plain, "the long text read out differs");
  return 0;
}
