// The generated application context: product values, the window entry, the page policy, the one
// capability, the embedded front-end and its script hashes. Every value is a constant of one release,
// generated at build time from context.json, config/settings.json and the front-end build output.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace velm::app_context {

struct product_values {
  std::string name;                 ///< "VELM"
  std::string version;              ///< "0.1.0"
  std::string identifier;           ///< "app.velm.writer"
  std::string package_name;         ///< "velm-writer-native"
  std::string package_description;
  std::string frontend_dist;        ///< "../dist"
  std::string bundle_icon;          ///< "icons/icon.ico"
};

struct window_entry {
  std::string label;  ///< "main"
  std::string title;  ///< "VELM"
  std::string url;    ///< "index.html"
  int width = 0, height = 0, min_width = 0, min_height = 0;
};

/// The framework permission grant: which windows of the own origin may use which framework command.
struct capability {
  std::string identifier;  ///< "close-main"
  bool local = true;       ///< pages of the own origin
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

/// One file of the front-end build, stored brotli-compressed in the executable.
struct embedded_asset {
  std::string_view path;          ///< origin path, "/index.html"
  std::string_view content_type;  ///< by extension
  std::span<const unsigned char> brotli;
  std::size_t size = 0;           ///< bytes after decompression
  /// HTML only: the source expressions ('sha256-…') of the page's own inline scripts.
  std::span<const std::string_view> inline_script_hashes;
};

/// The embedded assets sorted by path; lookup is by exact path.
class asset_table {
 public:
  asset_table() = default;
  explicit asset_table(std::span<const embedded_asset> sorted) : entries_(sorted) {}
  const embedded_asset* find(std::string_view path) const;
  std::span<const embedded_asset> entries() const { return entries_; }

 private:
  std::span<const embedded_asset> entries_;
};

struct context {
  product_values product;
  window_entry window;
  /// The page's content-security policy; start-up rewrites its connect-src for a bound relay.
  std::optional<std::string> policy;
  capability permission;
  asset_table assets;
  /// 'sha256-…' of every JavaScript asset, added to script-src of every HTML answer.
  std::vector<std::string> global_script_hashes;
  /// PNG bytes of the 192 px window icon; empty when the build holds none.
  std::string icon_png;
  /// The release id of "/release.json": 64 lowercase hex digits.
  std::string release_id;
};

/// Builds the context from the generated constants (defined in the generated source).
context build_context();

/// The decompressed bytes of `asset`; nullopt when the stored stream is corrupt or its size differs.
std::optional<std::string> decompress(const embedded_asset& asset);

/// The policy of an HTML answer: `policy` with the global hashes and then the page's own hashes
/// appended to its script-src directive. Without a script-src directive the policy is unchanged.
std::string html_policy(std::string_view policy, std::span<const std::string> global_hashes,
                        std::span<const std::string_view> own_hashes);

/// The own-origin answer for `path`: the asset's bytes with its content type, the policy header
/// (HTML answers with the hashes), "nosniff"; 404 for a path that is not in the table. "/" is
/// "/index.html".
platform::asset_answer answer_request(const context& ctx, std::string_view path);

}  // namespace velm::app_context
