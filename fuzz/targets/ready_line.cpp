// The assistance program's `Ready` line. An accepted line must be, as the DOM reads it, one JSON
// object {"version":1,"port":p} (or the array [1,p]) with p from 1 to 65535, and the port answered
// must be p.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "assistance/host_lifecycle.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto port = velm::assistance::parse_ready_line(line);
  if (!port) return 0;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  VELM_FUZZ_CHECK(line.find('\0') == std::string_view::npos, "a NUL byte was accepted (JSON has none)");
  const auto dom = nlohmann::json::parse(line, nullptr, false);
  VELM_FUZZ_CHECK(!dom.is_discarded(), "an accepted line is not JSON");
  const nlohmann::json version = dom.is_object() ? dom.value("version", nlohmann::json()) : dom.at(0);
  const nlohmann::json number = dom.is_object() ? dom.value("port", nlohmann::json()) : dom.at(1);
  VELM_FUZZ_CHECK(dom.size() == 2 && version == 1 && number.is_number_unsigned(), "an accepted line has another shape");
  VELM_FUZZ_CHECK(*port >= 1 && number.get<std::uint64_t>() == *port, "the port answered is not the line's");
  return 0;
}
