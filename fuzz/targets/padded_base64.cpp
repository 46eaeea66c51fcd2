// The strict base64 decoder. Whatever it accepts must be the canonical text of what it answers
// (checked against OpenSSL's encoder), and the canonical text of any bytes must be accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "check.hpp"
#include "file_exports/file_export_request.hpp"

namespace {

std::string openssl_base64(const std::uint8_t* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = velm::file_exports::decode_padded_base64(text)) {
    VELM_FUZZ_CHECK(decoded->size() == size / 4 * 3 - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0),
                    "decoded length does not follow the text length");
    VELM_FUZZ_CHECK(openssl_base64(decoded->data(), decoded->size()) == text, "accepted a text that is not canonical");
  }
  const std::string canonical = openssl_base64(data, size);
  const auto round = velm::file_exports::decode_padded_base64(canonical);
  VELM_FUZZ_CHECK(round && std::vector<std::uint8_t>(data, data + size) == *round, "refused or changed canonical base64");
  return 0;
}
