// A copy store of its own per test and the five copy commands on a real dispatcher.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include <nlohmann/json.hpp>

#include "copies/copy_grants.hpp"
#include "copies/copy_store.hpp"
#include "copy_test_support.hpp"

namespace velm::copies::test {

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
