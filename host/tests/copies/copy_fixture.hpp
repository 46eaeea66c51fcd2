// A copy store of its own per test, the five copy commands on a real dispatcher, and a fake
// desktop (page address, folder picker, clock).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatch_command.hpp"
#include "copies/copy_commands.hpp"
#include "copies/copy_grants.hpp"
#include "copies/copy_store.hpp"
#include "copies/copy_writes.hpp"

namespace velm::copies::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64url(std::string_view bytes) {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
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
  std::string bytes(copy_magic);
  std::mt19937 random(seed);
  while (bytes.size() < size) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

/// Request ids in the page's form, distinct by `n`.
inline std::string request_id(unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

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
      std::lock_guard l(lock);
      picker_opened = true;
    }
    done(chosen);
  }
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

class no_windows final : public commands::command_host {
 public:
  bool has_window(std::string_view) override { return true; }
  result destroy_window(std::string_view) override { return result::success(); }
  void request_close(std::string_view) override {}
  std::optional<bool> fullscreen(std::string_view) override { return false; }
  result set_fullscreen(std::string_view, bool) override { return result::success(); }
  result open_url(std::string_view) override { return result::success(); }
};

class CopyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("velm-copies-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    root = fs::canonical(root);
    store = open_copy_store((root / "data").string());
    ASSERT_TRUE(store);
    fs::create_directories(root / "chosen");
    folder = root / "chosen";
  }
  void TearDown() override {
    dispatcher.reset();  // waits for the jobs still queued
    fs::remove_all(root);
  }

  /// Routes the commands (with `hooks`); called by every test before its first call.
  void route(write_hooks hooks = {}) {
    dispatcher = std::make_unique<commands::dispatcher>(commands::command_settings{},
                                                        std::make_shared<commands::task_runtime>(2, 4));
    ASSERT_TRUE(route_copy_commands(*dispatcher, store, host, std::move(hooks)));
  }

  /// Starts one call; its answer arrives in the future.
  std::future<commands::answer> start(const std::string& name, const std::string& args, const std::string& label = "main") {
    auto promise = std::make_shared<std::promise<commands::answer>>();
    auto answered = promise->get_future();
    commands::command_call c{name, args, label, "velm://localhost/index.html",
                             [promise](commands::answer a) { promise->set_value(std::move(a)); }};
    EXPECT_TRUE(dispatcher->dispatch_command(windows, c));
    return answered;
  }

  /// One call and its answer: the JSON text, or the failure text prefixed with "!".
  std::string call(const std::string& name, const std::string& args = "{}", const std::string& label = "main") {
    auto answered = start(name, args, label);
    if (answered.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << name << " never answered";
      return "!never";
    }
    const auto a = answered.get();
    return a.ok ? a.text : "!" + a.text;
  }

  /// A grant of `target` made through copy_choose; its id.
  std::string grant(const fs::path& target) {
    host->chosen = target.string();
    const auto answered = call("copy_choose");
    const auto descriptor = nlohmann::json::parse(answered, nullptr, false);
    EXPECT_TRUE(descriptor.is_object()) << answered;
    return descriptor.is_object() ? descriptor.value("id", "") : "";
  }

  static std::string write_args(const std::string& id, const std::string& request, int slot, const std::string& text) {
    return nlohmann::json{{"id", id}, {"requestId", request}, {"slot", slot}, {"ciphertext", text}}.dump();
  }
  std::string write(const std::string& id, const std::string& request, int slot, std::string_view bytes) {
    return call("copy_write", write_args(id, request, slot, base64url(bytes)));
  }
  static std::string expected_answer(std::string_view bytes) {
    return R"({"sha256":")" + sha256_hex(bytes) + R"(","bytes":)" + std::to_string(bytes.size()) + "}";
  }
  std::vector<fs::path> temporaries(const fs::path& where) const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(where))
      if (e.path().extension() == ".tmp") found.push_back(e.path());
    return found;
  }
  fs::path slot_path(const std::string& id, int slot) const { return folder / slot_file_name(id, slot); }

  fs::path root, folder;
  std::shared_ptr<CopyStore> store;
  std::shared_ptr<fake_copy_host> host = std::make_shared<fake_copy_host>();
  no_windows windows;
  std::unique_ptr<commands::dispatcher> dispatcher;
};

}  // namespace velm::copies::test
