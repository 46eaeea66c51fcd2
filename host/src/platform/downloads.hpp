// Files the page hands to the user (an own-origin `<a download>` link) land in the user's download
// folder. Internal to the platform layer; the name rules and the final move are plain functions
// so they can be tested without a display.
//
// A download's life:
//
//   started ──► destination: "<folder>/.velm-download-<random>.part" (never an existing file)
//      │
//      ├── failed / cancelled ──► the temporary file is removed: nothing is left behind
//      └── finished ──► moved to the first free name: "manuscrit.md", "manuscrit (2).md", …
//                       (no existing file is ever replaced; a failed move removes the temporary)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velm::platform::downloads {

/// The name a download is saved under, from the name the page suggested (outside input): path
/// separators, control characters and invalid UTF-8 become "_", leading dots and white space and
/// trailing dots and spaces are dropped (so never "..", hidden or empty: "download" then), and a
/// long name is cut on a character boundary to `max_name_bytes`, keeping its extension.
std::string safe_download_name(std::string_view suggested);

/// At most this many bytes, leaving room for " (10000)" under the usual 255-byte limit.
inline constexpr std::size_t max_name_bytes = 200;

/// The `n`th candidate for `name`: the name itself for 1, else " (n)" before the extension
/// ("manuscrit (2).md"; "notes (3)" without one). The extension starts at the last dot that is not
/// the first character.
std::string numbered_name(std::string_view name, unsigned n);

/// The last candidate tried before a download is given up.
inline constexpr unsigned max_candidates = 10000;

/// The folder downloads land in: the desktop's download folder (`special`, from the user's
/// folder settings) when it is an absolute path, else "Downloads" in `home`; nullopt when neither
/// is an absolute path.
std::optional<std::string> download_folder(const char* special, const char* home);

/// The outcome of `place_download`.
struct placed {
  bool ok = false;
  std::string path;   ///< ok: where the file now is
  std::string error;  ///< failure: the system's error text
};

/// Moves the finished `temporary` file into `folder` under the first free candidate of `name`,
/// never replacing a file that exists (a rename that refuses to replace; where the file system
/// cannot do that, a candidate is first reserved by creating it exclusively). On failure the
/// temporary file is removed.
placed place_download(const std::string& temporary, const std::string& folder, const std::string& name);

/// Removes a download's temporary file, if it is there; any thread.
void discard_temporary(const std::string& temporary);

}  // namespace velm::platform::downloads
