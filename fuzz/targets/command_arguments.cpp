// Command arguments. The reader must accept exactly the texts that are one JSON object with no key
// twice at any depth and no byte order mark; the reference here is the SAX parser with a handler of
// its own, not the callback the reader uses. Deep nesting must neither crash nor be misread.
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

  bool null() override { return top_scalar(); }
  bool boolean(bool) override { return top_scalar(); }
  bool number_integer(number_integer_t) override { return top_scalar(); }
  bool number_unsigned(number_unsigned_t) override { return top_scalar(); }
  bool number_float(number_float_t, const string_t&) override { return top_scalar(); }
  bool string(string_t&) override { return top_scalar(); }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    if (levels_.empty() && !seen_top_) object_at_top = true;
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
    seen_top_ = true;
    return true;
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
  const bool expected = !marked && valid && watch.object_at_top && !watch.repeated;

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
  }
  return 0;
}
