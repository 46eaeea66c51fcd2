/*
 * Wraps POSIX descriptor calls for plain files, folders and entry attributes, with system failures
 * coming back as nullopt or false. Path functions and folder methods share the same helpers: the
 * former pass AT_FDCWD as the starting directory, the latter the descriptor of an opened folder.
 * Each descriptor belongs to one move-only object, and -1 marks an object that owns nothing.
 * Callers who need the reason for a failure find it only in errno, which later cleanup may
 * overwrite.
 */
#include "platform/copy_files.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

namespace velm::platform {
namespace {

// The link kind can only come from a call that did not follow the final link; fstat and a
// following fstatat describe the target.
entry_attributes attributes_from(const struct stat& st) {
  entry_attributes a;
  if (S_ISLNK(st.st_mode))
    a.kind = entry_kind::link;
  else if (S_ISDIR(st.st_mode))
    a.kind = entry_kind::directory;
  else if (S_ISREG(st.st_mode))
    a.kind = entry_kind::regular;
  else
    a.kind = entry_kind::other;
  a.size = static_cast<std::uint64_t>(st.st_size);
  a.device = static_cast<std::uint64_t>(st.st_dev);
  a.inode = static_cast<std::uint64_t>(st.st_ino);
  return a;
}

std::optional<entry_attributes> attributes_at(int dir, const std::string& name, bool follow_links) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return attributes_from(st);
}

// O_NONBLOCK keeps a FIFO or a device from holding the open; the descriptor is then checked to be
// a regular file and put back in blocking mode for the reads.
std::optional<open_file> open_plain_at(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  // Ownership starts here, so every early return below closes the descriptor.
  open_file file(fd);
  struct stat st {};
  // The check asks the descriptor, not the name, so swapping the entry after the open cannot
  // change the answer.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  // Only O_NONBLOCK is cleared; the other status flags are written back as read.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return file;
}

std::optional<open_file> create_at(int dir, const std::string& name) {
  // O_EXCL makes the existence check and the creation one step, so two callers racing for a name
  // cannot both succeed. The umask may narrow 0600 further.
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  return open_file(fd);
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

std::optional<entry_attributes> attributes_of(std::string_view path, bool follow_links) {
  return attributes_at(AT_FDCWD, std::string(path), follow_links);
}

bool secure_random(unsigned char* out, std::size_t size) {
  while (size > 0) {
    // A large request may be filled in part, so the loop advances by what arrived and asks for the
    // rest.
    const ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::size_t> count_entries(std::string_view path, std::size_t limit) {
  DIR* dir = ::opendir(std::string(path).c_str());
  if (!dir) return std::nullopt;
  std::size_t count = 0;
  bool failed = false;
  // A result equal to the limit means "at least that many": with limit 3, a folder of 10 entries
  // gives 3.
  while (count < limit) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      failed = errno != 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    ++count;
  }
  ::closedir(dir);
  if (failed) return std::nullopt;
  return count;
}

bool remove_file(std::string_view path) { return ::unlink(std::string(path).c_str()) == 0; }

// --- open_file ---------------------------------------------------------------------------------

open_file& open_file::operator=(open_file&& other) noexcept {
  // Without this test a self-move would close the descriptor and then lose it.
  if (this != &other) {
    close_quietly(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

open_file::~open_file() { close_quietly(fd_); }

bool open_file::write_all(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd_, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of nothing counts as failure, since retrying could loop forever.
    if (done == 0) return false;
    // If 4 of 10 bytes were written, the next round starts at byte 4 with 6 left.
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

std::optional<entry_attributes> open_file::attributes() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return attributes_from(st);
}

std::optional<std::size_t> open_file::read_some(void* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, data, size);
    // A short read is returned as it is, so callers loop until they get 0.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

bool open_file::sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool open_file::close() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  // Cleared before closing, even if the close fails: the number may be reused at once, and the
  // destructor must not close it again.
  fd_ = -1;
  return ::close(fd) == 0;
}

std::optional<open_file> open_plain_file(std::string_view path) { return open_plain_at(AT_FDCWD, std::string(path)); }

std::optional<open_file> create_new_file(std::string_view path) { return create_at(AT_FDCWD, std::string(path)); }

// --- open_folder -------------------------------------------------------------------------------

std::optional<open_folder> open_folder::open(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close_quietly(fd);
    return std::nullopt;
  }
  // Device and inode are kept as the folder's identity for is_at.
  return open_folder(fd, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

open_folder::~open_folder() { close_quietly(fd_); }

bool open_folder::is_at(std::string_view path) const {
  // The qualifier is needed because the member attributes_of hides the free function.
  const auto now = platform::attributes_of(path, false);
  // Inode numbers are unique only within one device, so both must match.
  return now && now->kind == entry_kind::directory && now->device == device_ && now->inode == inode_;
}

std::optional<entry_attributes> open_folder::attributes_of(std::string_view name, bool follow_links) const {
  return attributes_at(fd_, std::string(name), follow_links);
}

std::optional<open_file> open_folder::open_plain_file(std::string_view name) const {
  // Lookup starts at the held descriptor, so a renamed or replaced folder path does not redirect
  // it. This holds for relative names only: openat ignores the descriptor for an absolute path.
  return open_plain_at(fd_, std::string(name));
}

std::optional<open_file> open_folder::create_new_file(std::string_view name) const {
  return create_at(fd_, std::string(name));
}

bool open_folder::remove_file(std::string_view name) const {
  // With flags 0, unlinkat refuses directories.
  return ::unlinkat(fd_, std::string(name).c_str(), 0) == 0;
}

bool open_folder::rename(std::string_view from, std::string_view to) const {
  return ::renameat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str()) == 0;
}

bool open_folder::sync() const { return ::fsync(fd_) == 0; }

}  // namespace velm::platform
