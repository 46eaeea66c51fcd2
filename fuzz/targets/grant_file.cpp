// Copy grant files as read back from the grant folder. An accepted record must hold the "path"
// text the DOM reads, once; the record the host writes for any UTF-8 path must read back as it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "copies/copy_grants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto path = velm::copies::parse_grant(text)) {
    VELM_FUZZ_CHECK(text.find('\0') == std::string_view::npos, "a NUL byte was accepted (JSON has none)");
    const auto dom = nlohmann::json::parse(text, nullptr, false);
    VELM_FUZZ_CHECK(!dom.is_discarded() && dom.is_object(), "an accepted grant is not one JSON object");
    VELM_FUZZ_CHECK(dom.contains("path") && dom["path"].is_string(), "an accepted grant has no path text");
    VELM_FUZZ_CHECK(dom["path"].get<std::string>() == *path, "the path read differs from the record's");
  }
  // The writer's form of the input taken as a path, when it is UTF-8.
  std::string as_text;
  try {
    as_text = nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
  const std::string record = R"({"path":)" + as_text + "}";
  const auto back = velm::copies::parse_grant(record);
  VELM_FUZZ_CHECK(back && *back == text, "a written grant does not read back");
  return 0;
}
