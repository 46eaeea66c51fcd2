// The copy write's base64url decoder. Whatever it accepts must be the canonical unpadded URL-safe
// text of what it answers (checked against OpenSSL's encoder); the canonical text of any bytes must
// decode to them, also at the size where the decoder splits its work in four.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "check.hpp"
#include "copies/copy_writes.hpp"

namespace {

std::string url_base64(const std::uint8_t* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = velm::copies::decode_base64url(text)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded->data());
    VELM_FUZZ_CHECK(url_base64(bytes, decoded->size()) == text, "accepted a text that is not canonical");
  }
  const std::string canonical = url_base64(data, size);
  const auto round = velm::copies::decode_base64url(canonical);
  VELM_FUZZ_CHECK(round && *round == std::string(text), "refused or changed canonical base64url");
  // Past 4 Mi characters the groups are decoded in quarters: the input, repeated, crosses that line,
  // and a stray character in the last quarter must still be refused.
  if (size > 1 && data[0] == 'Q' && data[1] == 'Q') {
    const std::string unit = canonical.size() >= 4 ? canonical.substr(0, canonical.size() / 4 * 4) : "AAAA";
    std::string large;
    while (large.size() < (std::size_t{1} << 22) + 8) large += unit;
    large.resize((std::size_t{1} << 22) + 8);
    const auto whole = velm::copies::decode_base64url(large);
    VELM_FUZZ_CHECK(whole && url_base64(reinterpret_cast<const std::uint8_t*>(whole->data()), whole->size()) == large,
                    "a large canonical text decodes wrongly");
    large[large.size() - 5] = '*';
    VELM_FUZZ_CHECK(!velm::copies::decode_base64url(large), "a stray character in the last quarter was accepted");
  }
  return 0;
}
