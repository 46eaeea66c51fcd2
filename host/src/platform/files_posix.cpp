#include "platform/files.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace velm::platform {
namespace {

status errno_failure(std::string_view what, std::string_view path) {
  return status::failure(std::string(what) + " " + std::string(path) + ": " + std::strerror(errno));
}

bool is_directory_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<entry_kind> entry_kind_of(std::string_view path) {
  const std::string p(path);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return entry_kind::missing;
    return std::nullopt;
  }
  if (S_ISLNK(st.st_mode)) return entry_kind::link;
  if (S_ISDIR(st.st_mode)) return entry_kind::directory;
  if (S_ISREG(st.st_mode)) return entry_kind::regular;
  return entry_kind::other;
}

status make_directories(std::string_view path) {
  if (path.empty()) return status::failure("cannot create an empty path");
  const std::string full(path);
  // Walk the components from the root; each one must end up a directory.
  for (std::size_t end = full.find('/', 1);; end = full.find('/', end + 1)) {
    const std::string part = full.substr(0, end);
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0700) != 0) {
      if (errno != EEXIST) return errno_failure("cannot create", part);
      if (!is_directory_following_links(part)) return status::failure("not a directory: " + part);
    }
    if (end == std::string::npos) break;
  }
  return status::success();
}

std::optional<std::string> canonical_path(std::string_view path) {
  const std::string p(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace velm::platform
