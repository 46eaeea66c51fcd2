// Small file-system checks for the areas above the platform layer (POSIX behind it).
//
// Links are the Linux form of the name surrogates the copy and assistance folders must refuse:
// every check here says whether it follows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace velm::platform {

enum class entry_kind { missing, directory, regular, link, other };

/// What the entry at `path` is, without following a final link (lstat). nullopt: it could not
/// be read for another reason than its absence. Any thread.
std::optional<entry_kind> entry_kind_of(std::string_view path);

/// Creates `path` and every missing parent (mode 0700 for the new ones); an existing directory,
/// or a link to one, is accepted. Any thread.
status make_directories(std::string_view path);

/// The absolute path with every link, "." and ".." resolved; nullopt when that fails (a missing
/// entry included). Any thread.
std::optional<std::string> canonical_path(std::string_view path);

/// An entry opened without following a final link, as the system names it once opened (the final
/// path of the open descriptor, every link resolved).
struct real_entry {
  std::string path;
  std::uint64_t size = 0;
};

/// `path` when it is a directory itself, not a link (O_NOFOLLOW, checked on the opened
/// descriptor). Any thread.
std::optional<real_entry> real_directory(std::string_view path);

/// `path` when it is a regular file itself, not a link, of `min_size` to `max_size` bytes (checked
/// on the opened descriptor). Any thread.
std::optional<real_entry> real_file(std::string_view path, std::uint64_t min_size, std::uint64_t max_size);

enum class create_outcome { created, exists, failed };
/// Creates `path` only when no entry of that name exists (O_EXCL, no link followed), writes
/// `bytes`, and flushes it to the disk. A failed write removes the new file again. Any thread.
create_outcome create_new_file(std::string_view path, std::string_view bytes);

/// The content of the regular file `path` (not a link: checked before opening and on the opened
/// descriptor) of `min_size` to `max_size` bytes, reading at most `read_max` bytes. Any thread.
std::optional<std::string> read_small_file(std::string_view path, std::uint64_t min_size, std::uint64_t max_size,
                                           std::size_t read_max);

}  // namespace velm::platform
