// The file operations of the copy commands (POSIX behind them): descriptors that never follow a
// final link and never wait on a FIFO, exclusive creation, flushes, and renames inside one opened
// folder, so a folder swapped for a link between two steps is noticed instead of written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace velm::platform {

/// What the attributes of an entry say.
struct entry_attributes {
  entry_kind kind = entry_kind::missing;
  std::uint64_t size = 0;
  std::uint64_t device = 0, inode = 0;
};

/// The attributes of `path`: of a final link itself (lstat) or of what it leads to (stat).
/// nullopt when they cannot be read (a missing entry included). Any thread.
std::optional<entry_attributes> attributes_of(std::string_view path, bool follow_links);

/// Fills `out` with `size` bytes from the system's secure random source (getrandom). Any thread.
bool secure_random(unsigned char* out, std::size_t size);

/// Counts the entries of the folder at `path` ("." and ".." aside), stopping at `limit`.
/// nullopt when it cannot be listed. Any thread.
std::optional<std::size_t> count_entries(std::string_view path, std::size_t limit);

/// Removes the file (or link) at `path`, never a folder. Any thread.
bool remove_file(std::string_view path);

/// One open file, closed when the object goes. Move-only. Any thread.
class open_file {
 public:
  open_file() = default;
  explicit open_file(int fd) : fd_(fd) {}
  open_file(open_file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  open_file& operator=(open_file&& other) noexcept;
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
  ~open_file();

  bool is_open() const { return fd_ >= 0; }
  /// Writes every byte, resuming after partial writes and interruptions.
  bool write_all(const void* data, std::size_t size);
  /// The open file's own attributes (fstat); nullopt when they cannot be read.
  std::optional<entry_attributes> attributes() const;
  /// Reads up to `size` bytes: 0 at the end, nullopt on an error.
  std::optional<std::size_t> read_some(void* data, std::size_t size);
  /// Flushes the file's data and attributes to the disk (fsync).
  bool sync();
  /// Closes it; whether the close reported no error.
  bool close();

 private:
  int fd_ = -1;
};

/// Opens a regular file for reading: never through a final link, never blocking on a FIFO or a
/// device, and only when the opened entry is a regular file. nullopt otherwise.
std::optional<open_file> open_plain_file(std::string_view path);

/// Creates a new file for writing at mode 0600; fails when the name exists in any form (a link
/// included). nullopt on failure.
std::optional<open_file> create_new_file(std::string_view path);

/// One opened folder, named later only by entries inside it. Move-only. Any thread.
class open_folder {
 public:
  /// Opens the folder at `path`, refusing a final link. nullopt when it is not a folder.
  static std::optional<open_folder> open(std::string_view path);

  open_folder(open_folder&& other) noexcept : fd_(other.fd_), device_(other.device_), inode_(other.inode_) {
    other.fd_ = -1;
  }
  open_folder& operator=(open_folder&&) = delete;
  open_folder(const open_folder&) = delete;
  open_folder& operator=(const open_folder&) = delete;
  ~open_folder();

  /// Whether the entry at `path` (final link not followed) is this very folder.
  bool is_at(std::string_view path) const;

  /// The attributes of the entry `name` inside the folder.
  std::optional<entry_attributes> attributes_of(std::string_view name, bool follow_links) const;
  /// `open_plain_file` and `create_new_file` for the entry `name` inside the folder.
  std::optional<open_file> open_plain_file(std::string_view name) const;
  std::optional<open_file> create_new_file(std::string_view name) const;
  /// Removes the file or link `name`.
  bool remove_file(std::string_view name) const;
  /// Renames `from` over `to` in one step (an existing file `to` is replaced), both inside the folder.
  bool rename(std::string_view from, std::string_view to) const;
  /// Flushes the folder's entries to the disk, so a rename survives a power cut.
  bool sync() const;

 private:
  open_folder(int fd, std::uint64_t device, std::uint64_t inode) : fd_(fd), device_(device), inode_(inode) {}
  int fd_ = -1;
  std::uint64_t device_ = 0, inode_ = 0;
};

}  // namespace velm::platform
