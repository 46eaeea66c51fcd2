// Policy hashes of the front-end build: script hash sources and the inline scripts of HTML pages.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace velm::generator {

inline std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

/// The policy source expression of `bytes`: 'sha256-' + standard base64 of the digest + "'".
inline std::string sha256_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char text[64];
  int length = EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length)) + "'";
}

/// The bodies of the inline scripts of an HTML page: <script> elements without a src attribute.
/// Enough for pages this build produces; it is not a general HTML parser.
inline std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string folded = lower(html);
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const char after = at + 7 < folded.size() ? folded[at + 7] : '\0';
    if (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '/') {
      at += 7;
      continue;
    }
    std::size_t open_end = folded.find('>', at);
    if (open_end == std::string::npos) break;
    std::string tag = folded.substr(at, open_end - at);
    std::size_t close = folded.find("</script", open_end + 1);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t s = tag.find("src"); s != std::string::npos; s = tag.find("src", s + 3)) {
      const char before = s > 0 ? tag[s - 1] : ' ';
      std::size_t after_name = s + 3;
      while (after_name < tag.size() && tag[after_name] == ' ') ++after_name;
      if ((before == ' ' || before == '\t' || before == '\n') && after_name < tag.size() && tag[after_name] == '=') {
        has_src = true;
      }
    }
    if (!has_src) scripts.push_back(html.substr(open_end + 1, close - open_end - 1));
    at = close + 8;
  }
  return scripts;
}

}  // namespace velm::generator
