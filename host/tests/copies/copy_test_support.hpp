// Helpers of the copy tests and the copy benchmark: files, copies in base64url, request ids,
// and a fake desktop (page address, folder picker, clock).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>

#include "commands/dispatch_command.hpp"
#include "copies/copy_commands.hpp"
#include "copies/copy_writes.hpp"

namespace velm::copies::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces any earlier content and reports no failure, so the parent directory must exist. The
// stream closes before the function returns, and the bytes can be read back at once.
inline void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes no `=` padding: one leftover byte gives two characters and two give three. The single
// byte `f` (0x66) becomes 25 and 32, which is `Zg`.
inline std::string base64url(std::string_view bytes) {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Each byte goes through `uint8_t` because `char` may be signed; a byte from 0x80 up would
    // otherwise be sign-extended over the bits of its neighbours.
    const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                   std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(n >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    const auto n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
    for (int s = 18; s >= 6; s -= 6) out += alphabet[(n >> s) & 63];
  }
  return out;
}

/// A copy of the current generation: the magic, then `size - 8` bytes that vary with `seed`.
inline std::string work_copy(std::size_t size, unsigned seed = 1) {
  // A `size` below the length of the magic still returns the whole magic.
  std::string bytes(copy_magic);
  std::mt19937 random(seed);
  while (bytes.size() < size) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

/// Request ids in the page's form, distinct by `n`.
inline std::string request_id(unsigned n) {
  // The text takes 8 + 4 + 4 + 4 + 12 digits and four hyphens, 36 characters, plus the closing
  // NUL. For `n` = 1 it is `00000001-0000-4000-8000-000000000001`.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

// Answers the picker synchronously, before `choose_folder` returns. Setting `after_picker` makes
// the page address change once the picker was shown, so a test can have the caller navigate away
// in between.
class fake_copy_host final : public copy_host {
 public:
  std::optional<std::string> current_url(std::string_view) override {
    std::lock_guard l(lock);
    ++url_reads;
    if (after_picker && picker_opened) return after_picker;
    return url;
  }
  void choose_folder(std::string_view, std::function<void(std::optional<std::string>)> done) override {
    {
      // The lock ends before `done` runs: the callback may ask for `current_url`, which takes the
      // same non-recursive mutex.
      std::lock_guard l(lock);
      picker_opened = true;
    }
    done(chosen);
  }
  // Time stands still until a test changes `elapsed`, so time limits can be tested without
  // sleeping.
  std::chrono::steady_clock::time_point now() override { return clock_start + elapsed.load(); }

  std::mutex lock;
  std::optional<std::string> url = std::string("velm://localhost/index.html");
  std::optional<std::string> after_picker;  ///< the address once the picker was shown
  std::optional<std::string> chosen;        ///< the picker's answer
  bool picker_opened = false;
  int url_reads = 0;
  const std::chrono::steady_clock::time_point clock_start = std::chrono::steady_clock::now();
  std::atomic<std::chrono::milliseconds> elapsed{0ms};
};

// Reports every window as present and lets each action succeed without effect; `fullscreen` stays
// false even after `set_fullscreen`.
class no_windows final : public commands::command_host {
 public:
  bool has_window(std::string_view) override { return true; }
  result destroy_window(std::string_view) override { return result::success(); }
  void request_close(std::string_view) override {}
  std::optional<bool> fullscreen(std::string_view) override { return false; }
  result set_fullscreen(std::string_view, bool) override { return result::success(); }
  result open_url(std::string_view) override { return result::success(); }
};

}  // namespace velm::copies::test
