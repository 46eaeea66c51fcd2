// Names of downloads: the page's suggestion made safe, and the numbered candidates.
#include <cstdint>
#include <string>

#include "platform/downloads.hpp"

namespace velm::platform::downloads {

namespace {

constexpr char replacement = '_';

/// The length of the valid UTF-8 sequence at `at` and its code point; 0 when it is not one
/// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  for (std::size_t at = 0; at < suggested.size();) {
    char32_t code = 0;
    const std::size_t length = utf8_sequence(suggested, at, code);
    if (length == 0) {
      name += replacement;
      ++at;
      continue;
    }
    if (code == '/' || code == '\\' || is_control(code)) {
      name += replacement;
    } else {
      name.append(suggested.substr(at, length));
    }
    at += length;
  }
  // No hidden file, no "." or "..", no name the file manager shows as blank.
  const auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "download";

  if (name.size() > max_name_bytes) {
    std::size_t dot = extension_start(name);
    // An "extension" longer than a real one is part of the name.
    if (name.size() - dot > 32) dot = name.size();
    const std::string extension = name.substr(dot);
    std::size_t cut = max_name_bytes - extension.size();
    while (cut > 0 && is_continuation(name[cut])) --cut;
    name = name.substr(0, cut) + extension;
  }
  return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n <= 1) return std::string(name);
  const std::size_t dot = extension_start(name);
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

std::optional<std::string> download_folder(const char* special, const char* home) {
  if (special && special[0] == '/') return std::string(special);
  if (home && home[0] == '/') {
    std::string folder(home);
    if (folder.back() != '/') folder += '/';
    return folder + "Downloads";
  }
  return std::nullopt;
}

}  // namespace velm::platform::downloads
