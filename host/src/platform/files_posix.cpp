/*
 * Answers questions about file-system entries and creates folders and small files through direct
 * POSIX calls, each function standing alone with no state shared between them. The functions that
 * open something hold the result in a descriptor object, so every early return closes it, and they
 * judge the entry by fstat on that open descriptor, which still means the same entry if the path
 * is swapped meanwhile. O_NOFOLLOW covers the last path component; links among the parents are
 * still followed.
 */
#include "platform/files.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

namespace velm::platform {
namespace {

status errno_failure(std::string_view what, std::string_view path) {
  return status::failure(std::string(what) + " " + std::string(path) + ": " + std::strerror(errno));
}

// Uses stat where entry_kind_of uses lstat, so a link to a directory passes and a dangling link
// does not.
bool is_directory_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<entry_kind> entry_kind_of(std::string_view path) {
  const std::string p(path);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    // ENOTDIR means a parent is not a directory: "notes.txt/x" is missing when notes.txt is a
    // file.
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
  // For "/a//b/" the prefixes are "/a", "/a/", "/a//b" and "/a//b/"; those ending in a slash are
  // skipped, as is a bare "/". Starting the search at 1 steps over the root slash. Folders made
  // before a failure stay.
  const std::string full(path);
  // Walk the components from the root; each one must end up a directory.
  for (std::size_t end = full.find('/', 1);; end = full.find('/', end + 1)) {
    const std::string part = full.substr(0, end);
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0700) != 0) {
      // mkdir reports EEXIST for any kind of entry, so the type is checked separately.
      if (errno != EEXIST) return errno_failure("cannot create", part);
      if (!is_directory_following_links(part)) return status::failure("not a directory: " + part);
    }
    if (end == std::string::npos) break;
  }
  return status::success();
}

std::optional<std::string> canonical_path(std::string_view path) {
  const std::string p(path);
  // With a null buffer realpath allocates the result, which must go back through free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

namespace {

// Owns one descriptor; a failed open is held as -1 and not closed. Copying is deleted because two
// owners would close the same number twice.
struct descriptor {
  int fd = -1;
  explicit descriptor(int fd) : fd(fd) {}
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
};

/// The final path of an open descriptor, as the kernel names it.
std::optional<std::string> final_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink adds no terminator and cuts silently, so a completely filled buffer is treated as
  // truncated.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  if (target.front() != '/') return std::nullopt;  // "(deleted)" forms and pseudo files
  return target;
}

}  // namespace

std::optional<real_entry> real_directory(std::string_view path) {
  const std::string p(path);
  descriptor d(::open(p.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (d.fd < 0 || ::fstat(d.fd, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  auto final = final_path(d.fd);
  if (!final) return std::nullopt;
  return real_entry{std::move(*final), static_cast<std::uint64_t>(st.st_size)};
}

std::optional<real_entry> real_file(std::string_view path, std::uint64_t min_size, std::uint64_t max_size) {
  const std::string p(path);
  // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so the S_ISREG test below is
  // what turns links away.
  descriptor d(::open(p.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (d.fd < 0 || ::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < min_size || size > max_size) return std::nullopt;
  auto final = final_path(d.fd);
  if (!final) return std::nullopt;
  return real_entry{std::move(*final), size};
}

create_outcome create_new_file(std::string_view path, std::string_view bytes) {
  const std::string p(path);
  descriptor d(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // With O_EXCL even a dangling link at this name gives exists.
  if (d.fd < 0) return errno == EEXIST ? create_outcome::exists : create_outcome::failed;
  std::string_view rest = bytes;
  bool ok = true;
  while (ok && !rest.empty()) {
    const ssize_t n = ::write(d.fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A short write continues with the remainder: 4 of 10 bytes taken leaves 6. Zero bytes written
    // counts as failure, which keeps the loop from spinning.
    ok = n > 0;
    if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(d.fd) == 0;
  if (!ok) {
    // A half-written file would refuse every later start.
    ::unlink(p.c_str());
    return create_outcome::failed;
  }
  return create_outcome::created;
}

std::optional<std::string> read_small_file(std::string_view path, std::uint64_t min_size, std::uint64_t max_size,
                                           std::size_t read_max) {
  const std::string p(path);
  struct stat before {};
  if (::lstat(p.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(before.st_size) < min_size || static_cast<std::uint64_t>(before.st_size) > max_size)
    return std::nullopt;
  // O_NONBLOCK keeps the open from hanging if a FIFO replaced the file after lstat.
  descriptor d(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat opened {};
  if (d.fd < 0 || ::fstat(d.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(opened.st_size) < min_size || static_cast<std::uint64_t>(opened.st_size) > max_size)
    return std::nullopt;
  // The whole read_max is allocated up front, then trimmed to what was read; a longer file is cut
  // there without an error.
  std::string content(read_max, '\0');
  std::size_t got = 0;
  while (got < read_max) {
    const ssize_t n = ::read(d.fd, content.data() + got, read_max - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  return content;
}

}  // namespace velm::platform
