/*
 * Answers page requests from a table of brotli-compressed assets held in memory. A request path is
 * looked up by binary search, the asset is decompressed anew for each answer, and the bytes go out
 * with a content type and a security policy. HTML answers get a policy rebuilt with script hashes,
 * while other types carry it as configured. Nothing is cached or changed between calls.
 */
#include "app_context/app_context.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace velm::app_context {

// The binary search relies on entries sorted by path in byte order; an unsorted table would make
// present assets look absent.
const embedded_asset* asset_table::find(std::string_view path) const {
  auto found = std::lower_bound(entries_.begin(), entries_.end(), path,
                                [](const embedded_asset& asset, std::string_view wanted) { return asset.path < wanted; });
  // lower_bound gives the first entry not less than the path: with "/a" and "/c" stored, "/b"
  // lands on "/c", so equality must be tested.
  if (found == entries_.end() || found->path != path) return nullptr;
  return &*found;
}

std::optional<std::string> decompress(const embedded_asset& asset) {
  std::string bytes(asset.size, '\0');
  // Passed in as the room available, and overwritten with the count of bytes written.
  std::size_t decoded = asset.size;
  // One extra byte of room would be needed to notice a longer stream; BrotliDecoderDecompress
  // already fails when the output does not fit.
  auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                        reinterpret_cast<std::uint8_t*>(bytes.data()));
  // A stream that is too short still decodes successfully, so the count is compared as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return bytes;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Taking the whole first word keeps "script-src-elem" from matching "script-src".
std::string_view directive_name(std::string_view directive) {
  std::size_t end = 0;
  while (end < directive.size() && !is_space(directive[end])) ++end;
  return directive.substr(0, end);
}

}  // namespace

std::string html_policy(std::string_view policy, std::span<const std::string> global_hashes,
                        std::span<const std::string_view> own_hashes) {
  std::string out;
  bool first = true;
  std::size_t start = 0;
  // For "a;b" start goes 0, 2, 4 and the loop ends past size 3. A trailing ";" gives one more,
  // empty part, which is skipped.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = trim(policy.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    // Separators are rewritten, so "a;;b ;" comes out as "a; b".
    if (!first) out += "; ";
    first = false;
    out += part;
    if (directive_name(part) == "script-src") {
      for (const auto& hash : global_hashes) out += " " + hash;
      for (auto hash : own_hashes) {
        out += ' ';
        out += hash;
      }
    }
  }
  return out;
}

platform::asset_answer answer_request(const context& ctx, std::string_view path) {
  const std::string policy = ctx.policy.value_or("default-src 'none'");
  const embedded_asset* asset = ctx.assets.find(path == "/" ? std::string_view("/index.html") : path);
  std::optional<std::string> bytes = asset ? decompress(*asset) : std::nullopt;
  // No bytes means either an unknown path (404) or an asset that failed to decompress (500); the
  // asset pointer tells them apart.
  if (!bytes) {
    return {asset ? 500 : 404,
            {{"Content-Type", "text/plain;charset=utf-8"},
             {"Content-Security-Policy", policy},
             {"X-Content-Type-Options", "nosniff"},
             {"Cache-Control", "no-store"}},
            asset ? "Corrupt asset" : "Not found"};
  }
  // Matched as a prefix because the stored type may carry a charset parameter.
  const bool html = asset->content_type.rfind("text/html", 0) == 0;
  platform::asset_answer answer;
  answer.status = 200;
  answer.headers = {
      {"Content-Type", std::string(asset->content_type)},
      {"Content-Security-Policy",
       html ? html_policy(policy, ctx.global_script_hashes, asset->inline_script_hashes) : policy},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-cache"},
  };
  answer.body = std::move(*bytes);
  return answer;
}

}  // namespace velm::app_context
