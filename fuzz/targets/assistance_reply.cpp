// The page's answer to an assistance request, written around the host's reply body with its escapes
// made in place. Read back as JSON it must hold the status, the type and exactly the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "assistance/reply_json.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const long status = 200 + data[0] % 100;
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  // The reply reader passes only UTF-8 on; with room left in the buffer, as it reserves some.
  try {
    (void)nlohmann::json(body).dump();
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
  if (data[0] & 1) body.reserve(body.size() * 2 + 64);
  const std::string original = body;
  const std::string answer = velm::assistance::result_json(status, std::move(body));
  const auto parsed = nlohmann::json::parse(answer, nullptr, false);
  VELM_FUZZ_CHECK(!parsed.is_discarded() && parsed.is_object() && parsed.size() == 3, "the answer is not one JSON object of three members");
  VELM_FUZZ_CHECK(parsed["status"] == status, "the status changed");
  VELM_FUZZ_CHECK(parsed["contentType"] == "application/json", "the type is missing");
  VELM_FUZZ_CHECK(parsed["body"].is_string() && parsed["body"].get<std::string>() == original, "the body changed");
  const auto empty = nlohmann::json::parse(velm::assistance::result_json(status, std::nullopt), nullptr, false);
  VELM_FUZZ_CHECK(empty["contentType"].is_null() && empty["body"] == "", "the form without a body changed");
  return 0;
}
