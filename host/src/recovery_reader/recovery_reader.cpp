/*
 * Serves one HTML page from the resource folder as a JSON string, and only when it matches the
 * length and SHA-256 digest fixed at build time. route_recovery_reader registers the command,
 * whose handler runs read_recovery_reader on each call. That function checks the window, the
 * folders and the file, reads the bytes, repeats the file tests and hands the buffer to
 * verify_recovery_reader. Whichever step fails, the caller gets the same answer from unavailable.
 */
#include "recovery_reader/recovery_reader.hpp"

#include <openssl/evp.h>

#include <array>
#include <nlohmann/json.hpp>

#include "platform/copy_files.hpp"
#include "text/utf8.hpp"

namespace velm::recovery_reader {
namespace {

using platform::entry_attributes;
using platform::entry_kind;

commands::answer unavailable() { return commands::answer::failure(std::string(reader_unavailable)); }

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Turns each byte into two digits, high half first: 0x3A becomes "3a". The letters are lower case
// because the result is compared as text with the expected digest.
std::optional<std::string> sha256_hex(std::span<const unsigned char> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
    return std::nullopt;
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0x0F]);
  }
  return text;
}

// The file test: a plain file (never a folder or a link, Linux's name surrogate) of the expected length.
bool file_test(const std::optional<entry_attributes>& attributes, const reader_expectation& expected) {
  return attributes && attributes->kind == entry_kind::regular && attributes->size == expected.bytes;
}

// "/app/recovery/index.html" gives "/app/recovery"; "index.html" and "/index.html" give nullopt,
// so the root never counts as a parent.
std::optional<std::string> parent_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return std::string(path.substr(0, slash));
}

}  // namespace

reader_expectation built_expectation() {
  return {static_cast<std::uint64_t>(VELM_RECOVERY_READER_BYTES), VELM_RECOVERY_READER_SHA256};
}

// The failure names the path, but read_recovery_reader drops that detail and answers with
// unavailable.
result check_recovery_directory(std::string_view path) {
  const auto attributes = platform::attributes_of(path, false);
  if (!attributes || attributes->kind != entry_kind::directory)
    return result::failure(std::string(reader_unavailable), "not a folder: " + std::string(path));
  return result::success();
}

std::vector<unsigned char> recovery_reader_buffer(const reader_expectation& expected) {
  return std::vector<unsigned char>(static_cast<std::size_t>(expected.bytes), 0);
}

std::optional<std::string> verify_recovery_reader(std::span<const unsigned char> bytes, const reader_expectation& expected) {
  // An upper case digest could never equal the output of sha256_hex, so it is refused before any
  // hashing.
  if (!is_lower_hex_digest(expected.sha256) || bytes.size() != expected.bytes) return std::nullopt;
  // Refuses a leading UTF-8 byte order mark, which would otherwise become the first character of
  // the page.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return std::nullopt;
  const auto digest = sha256_hex(bytes);
  if (!digest || *digest != expected.sha256) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text::is_utf8(text)) return std::nullopt;
  return text;
}

commands::answer read_recovery_reader(std::string_view window_label, const resource_resolver& resources,
                                      const reader_expectation& expected) {
  if (window_label != commands::main_label) return unavailable();
  const auto folder = resources ? resources() : std::nullopt;
  if (!folder || folder->empty() || !check_recovery_directory(*folder)) return unavailable();
  const std::string reader_path = *folder + "/recovery/index.html";
  // With an expected length of 0 the read loop below would not run at all, so an empty page is
  // refused here.
  if (!is_lower_hex_digest(expected.sha256) || expected.bytes == 0) return unavailable();
  const auto recovery_folder = parent_of(reader_path);
  if (!recovery_folder || !check_recovery_directory(*recovery_folder)) return unavailable();
  if (!file_test(platform::attributes_of(reader_path, false), expected)) return unavailable();

  auto file = platform::open_plain_file(reader_path);
  // Tests the opened file itself, since the path may have been pointed at another one after the
  // check above. The buffer is sized from `expected`, which this test has just matched to the
  // file.
  if (!file || !file_test(file->attributes(), expected)) return unavailable();
  auto buffer = recovery_reader_buffer(expected);
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // A read may return less than asked, so the loop goes on from `filled`. Zero bytes before the
    // buffer is full means the file got shorter. One that grew goes unnoticed here and is caught
    // by the size test after the loop.
    const auto got = file->read_some(buffer.data() + filled, buffer.size() - filled);
    if (!got || *got == 0) return unavailable();
    filled += *got;
  }
  // Swapped or resized during the read: the same tests again, on the open file, the folder and the path.
  if (!file_test(file->attributes(), expected) || !check_recovery_directory(*recovery_folder) ||
      !file_test(platform::attributes_of(reader_path, false), expected))
    return unavailable();
  auto text = verify_recovery_reader(buffer, expected);
  if (!text) return unavailable();
  file->close();
  if (!check_recovery_directory(*folder)) return unavailable();
  // dump throws on invalid UTF-8 by default, so it relies on the check in verify_recovery_reader.
  // It adds the quotes and escapes: a"b becomes "a\"b".
  return commands::answer::value(nlohmann::json(std::move(*text)).dump());
}

// The handler owns its resolver and expectation, as it outlives this call. The resolver runs again
// on each request, so the folder is not remembered between calls.
bool route_recovery_reader(commands::dispatcher& dispatcher, resource_resolver resources, reader_expectation expected) {
  return dispatcher.route(
      "velm_recovery_reader",
      commands::inline_handler([resources = std::move(resources), expected = std::move(expected)](
                                   commands::command_host&, commands::command_call& call) {
        call.respond(read_recovery_reader(call.window_label, resources, expected));
      }));
}

}  // namespace velm::recovery_reader
