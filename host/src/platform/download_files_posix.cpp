// The final move of a finished download: into the first free name, never over a file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/downloads.hpp"

namespace velm::platform::downloads {

namespace {

enum class move_result { moved, taken, unsupported, failed };

move_result rename_without_replacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return move_result::moved;
  if (errno == EEXIST) return move_result::taken;
  // Some file systems (older network and FUSE ones) cannot refuse to replace.
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return move_result::unsupported;
  return move_result::failed;
}

/// Without a rename that refuses to replace: reserve the name by creating it exclusively, then
/// rename over that empty reservation, which is ours.
move_result reserve_then_rename(const std::string& from, const std::string& to) {
  const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? move_result::taken : move_result::failed;
  close(fd);
  if (std::rename(from.c_str(), to.c_str()) == 0) return move_result::moved;
  const int saved = errno;
  unlink(to.c_str());
  errno = saved;
  return move_result::failed;
}

}  // namespace

placed place_download(const std::string& temporary, const std::string& folder, const std::string& name) {
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  bool can_refuse_replacing = true;
  for (unsigned n = 1; n <= max_candidates; ++n) {
    const std::string candidate = base + numbered_name(name, n);
    move_result result = can_refuse_replacing ? rename_without_replacing(temporary, candidate)
                                              : reserve_then_rename(temporary, candidate);
    if (result == move_result::unsupported) {
      can_refuse_replacing = false;
      result = reserve_then_rename(temporary, candidate);
    }
    if (result == move_result::moved) return {true, candidate, {}};
    if (result == move_result::taken) continue;
    placed failure{false, {}, std::strerror(errno)};
    discard_temporary(temporary);
    return failure;
  }
  discard_temporary(temporary);
  return {false, {}, "no free name is left for " + name};
}

void discard_temporary(const std::string& temporary) {
  if (!temporary.empty()) unlink(temporary.c_str());
}

}  // namespace velm::platform::downloads
