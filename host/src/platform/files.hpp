// Small file-system checks for the areas above the platform layer (POSIX behind it).
//
// Links are the Linux form of the name surrogates the copy and assistance folders must refuse:
// every check here says whether it follows them.
#pragma once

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

}  // namespace velm::platform
