// Copy grants: the page names a chosen folder only by a random id; the host keeps the folder's
// canonical path in "<id>.json" in the grant folder and re-checks it at every use, so a folder
// that was moved, renamed, replaced by a link or deleted stops being writable.
//
// Grant file: exactly {"path":"<canonical path>"} (compact JSON, UTF-8, no line end), at most
// 16,384 bytes when read back; a repeated "path" is refused, other keys are ignored.
//
// Failure codes:
//   VELM_COPY_PERMISSION  wrong window or origin; a grant that cannot be made, read or no longer
//                         matches its folder
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/copy_files.hpp"
#include "result/result.hpp"

namespace velm::copies {

inline constexpr std::string_view copy_permission_code = "VELM_COPY_PERMISSION";

inline constexpr std::size_t grant_file_limit = 16384;
inline constexpr std::size_t display_name_limit = 256;

/// 64 characters, each 0-9 or a-f.
bool is_grant_id(std::string_view id);
/// 36 characters, "-" at 8, 13, 18 and 23, a hexadecimal digit of either case elsewhere.
bool is_request_id(std::string_view id);

/// Whether the caller may use the copy commands: the window labelled "main", showing a page of the
/// application's own origin. `current_url` is the page's address read now (not when the call was
/// made); nullopt when it could not be read.
result check_copy_caller(std::string_view window_label, const std::optional<std::string>& current_url);

/// Whether `path` is a regular file, read without following a final link. Links, folders, FIFOs,
/// sockets and devices are not: opening a FIFO would wait for a writer for ever.
bool is_plain_file(std::string_view path);

/// 32 bytes of the secure random source as 64 lowercase hexadecimal digits. Throws when the source
/// fails (there is no safe fallback for an id).
std::string new_copy_id();

/// The grant file's path for `id` in `grant_folder`.
std::string grant_file_path(std::string_view grant_folder, std::string_view id);

/// The stored path of a grant file's text; nullopt when it breaks the reading rules.
std::optional<std::string> parse_grant(std::string_view text);

/// The canonical folder the grant `id` names: the id well formed, its file plain and small, its
/// record readable, and the stored path still its own canonical form and a folder. Refusals are
/// VELM_COPY_PERMISSION; the answer is nullopt then.
std::optional<std::string> load_grant(std::string_view grant_folder, std::string_view id);

/// Writes the grant record of `folder_path` into `file` and flushes it to the disk. A path that
/// is not UTF-8 text, or any write failure, is VELM_COPY_PERMISSION.
result write_grant(std::string_view folder_path, platform::open_file& file);

/// The name shown for a granted folder: `final_component` as text (bytes that are not UTF-8 become
/// U+FFFD), cut to 256 characters; "Velm" when that is empty.
std::string grant_display_name(std::string_view final_component);

}  // namespace velm::copies
