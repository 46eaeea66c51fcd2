// The kept reader's check on bytes read from disk. With the expectation made from the bytes
// themselves, it must accept exactly the UTF-8 texts without a byte-order mark and answer them
// unchanged; one byte more or less, or another digest, must always be refused.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "check.hpp"
#include "recovery_reader/recovery_reader.hpp"

namespace rr = velm::recovery_reader;

namespace {

std::string sha256(const std::uint8_t* data, std::size_t size) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(data, size, digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) out += {hex[byte >> 4], hex[byte & 15]};
  return out;
}

bool utf8(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const rr::reader_expectation own{size, sha256(data, size)};
  const auto read = rr::verify_recovery_reader(bytes, own);
  const bool marked = text.substr(0, 3) == "\xEF\xBB\xBF";
  VELM_FUZZ_CHECK(read.has_value() == (!marked && utf8(text)), "acceptance is not exactly UTF-8 without a mark");
  if (read) VELM_FUZZ_CHECK(*read == text, "the text answered is not the bytes read");
  VELM_FUZZ_CHECK(!rr::verify_recovery_reader(bytes, {size + 1, own.sha256}), "accepted a length that differs");
  if (size > 0) {
    VELM_FUZZ_CHECK(!rr::verify_recovery_reader(bytes.first(size - 1), own), "accepted a reader one byte short");
    std::string other = own.sha256;
    other[0] = other[0] == '0' ? '1' : '0';
    VELM_FUZZ_CHECK(!rr::verify_recovery_reader(bytes, {size, other}), "accepted another digest");
  }
  return 0;
}
