// A resource folder with the scriptable fake program as "assistance/bun.exe", an application data
// folder, and calls of the assistance commands as the dispatcher makes them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistance/assistance_commands.hpp"
#include "assistance/assistance_state.hpp"
#include "desktop_driver.hpp"

namespace velm::test {

namespace fs = std::filesystem;
namespace va = velm::assistance;
using json = nlohmann::json;
using namespace std::chrono_literals;

inline constexpr const char* account_host = "accounts.velm.test";

// A missing file reads as an empty string, so requests() and starts() report nothing before the
// fake has written its files.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary and closes at the end of its statement, so the text can be read back
// as soon as this returns.
inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

/// A lowercase version-4 UUID made from `n`.
inline std::string request_id(unsigned n) {
  // 36 characters and the terminating null. For n = 7 the text is
  // 00000007-0000-4000-8000-000000000007: n fills the first and last groups, and the 4 and the 8
  // mark version and variant.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

// Signal 0 only tests that the process exists. The check for a positive pid comes first because
// kill takes zero and negative numbers as process groups. An ended process that its parent has not
// reaped still counts as alive.
inline bool process_alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

struct answer_of {
  bool ok = false;
  std::string text;
  // Throws on text that is not JSON, such as the empty text of a default answer, so check ok
  // first.
  json value() const { return json::parse(text); }
};

// SetUp only makes the paths. state_ stays null until install() or make_state() runs, and the
// commands and slot readers need one of them first.
class assistance_fixture : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/velm-assistance-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a string literal.
    root_ = fs::path(::mkdtemp(pattern));
    resource_ = root_ / "resource";
    data_ = root_ / "data" / "app.velm.writer";
  }
  void TearDown() override {
    // The fixture lets go of the state before its folders are removed. Removal errors are ignored,
    // so leftovers do not fail a test.
    state_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  /// Installs the fake program with `script` and makes the state.
  void install(const std::string& script) {
    fs::create_directories(resource_ / "assistance");
    // Overwriting lets a test install a second script; make_state() then replaces the state as
    // well.
    fs::copy_file(VELM_FAKE_PROGRAM, resource_ / "assistance" / "bun.exe", fs::copy_options::overwrite_existing);
    write_text(resource_ / "assistance" / "native-assistance.mjs", script + "\n");
    make_state();
  }
  void make_state() {
    va::AssistanceSettings settings;
    settings.account_host = account_host;
    // Records the address instead of opening a browser. The lock is needed because the call comes
    // on the command's thread while the test may be reading opened().
    settings.open_url = [this](std::string_view url) {
      std::lock_guard guard(opened_lock_);
      opened_.emplace_back(url);
      return velm::result::success();
    };
    state_ = va::make_assistance_state(resource_.string(), data_.string(), std::move(settings));
  }

  /// The program's end as the application has it: its hold on the state goes, whoever else (a
  /// request thread finishing) still holds the state itself.
  void end_program() { va::AssistanceLifetime ending{state_}; }

  fs::path storage() const { return data_ / "assistance"; }
  /// The raw HTTP reply the fake sends for `path`.
  void reply(const std::string& path, const std::string& raw) {
    // Slashes become underscores so that a path names one flat file: "/a/b" is looked up as
    // "_a_b".
    std::string name = path;
    for (char& c : name)
      if (c == '/') c = '_';
    write_text(storage() / "replies" / name, raw);
  }
  // Content-Length is the body's size in bytes, not characters, so text outside ASCII is still
  // framed correctly.
  static std::string json_reply(const std::string& body, const std::string& type = "application/json", int status = 200) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  std::vector<json> requests() const {
    std::vector<json> out;
    std::istringstream lines(read_text(storage() / "requests"));
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
    return out;
  }
  // Counts line feeds, so a start is counted once its whole line is written.
  std::size_t starts() const {
    const auto text = read_text(storage() / "start-line");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  std::string state_name() {
    std::lock_guard guard(state_->slot->lock);
    return std::string(va::state_name(state_->slot->state));
  }
  // Null in any state but Running. The shared pointer keeps the host alive for the caller after
  // the lock is released, even if the slot moves on.
  std::shared_ptr<va::RunningAssistanceHost> running() {
    std::lock_guard guard(state_->slot->lock);
    const auto* r = std::get_if<va::host_state::Running>(&state_->slot->state);
    return r ? r->host : nullptr;
  }

  /// Runs one command as the dispatcher's thread would, on a thread of its own.
  std::future<answer_of> call_async(const std::string& command, json args, std::string window = "main") {
    // Shared with the answer callback, which outlives this function. set_value throws the second
    // time, so a command may answer only once.
    auto promise = std::make_shared<std::promise<answer_of>>();
    auto future = promise->get_future();
    commands::command_call call{command, args.dump(), std::move(window), "velm://localhost/index.html",
                                [promise](commands::answer a) { promise->set_value({a.ok, a.text}); }};
    // The detached thread holds its own reference and does not touch the fixture's member, so the
    // state lasts until the command returns even if state_ is reset meanwhile.
    auto state = state_;
    std::thread([state, command, call = std::move(call)]() mutable {
      // At most one branch matches, so call is moved once. With another command name the call is
      // dropped along with its promise, and get() throws a broken promise instead of waiting.
      if (command == "assistance_request") va::assistance_request(state, std::move(call));
      if (command == "assistance_cancel") va::assistance_cancel(state, std::move(call));
      if (command == "assistance_open_authorization") va::assistance_open_authorization(state, std::move(call));
    }).detach();
    return future;
  }
  answer_of call(const std::string& command, json args, std::string window = "main") {
    auto future = call_async(command, std::move(args), std::move(window));
    // Turns a command that hangs into a test failure. A future from a promise does not block when
    // destroyed, so giving up here is immediate.
    if (future.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << command << " did not answer";
      return {};
    }
    return future.get();
  }
  answer_of connection(unsigned n, bool recover = false) {
    json args{{"requestId", request_id(n)}, {"action", "connection"}};
    // The key is left out unless asked for, so the plain call also covers a request without it.
    if (recover) args["recover"] = true;
    return call("assistance_request", args);
  }
  answer_of post(unsigned n, const std::string& action, const std::string& csrf, const std::string& body) {
    return call("assistance_request", {{"requestId", request_id(n)}, {"action", action}, {"csrf", csrf}, {"body", body}});
  }
  /// The native token of a successful connection answer.
  static std::string token_of(const answer_of& a) {
    if (!a.ok) return {};
    // The answer's body is itself JSON text inside JSON, hence the second parse.
    return json::parse(a.value()["body"].get<std::string>())["csrf"].get<std::string>();
  }
  std::vector<std::string> opened() {
    std::lock_guard guard(opened_lock_);
    return opened_;
  }

  fs::path root_, resource_, data_;
  std::shared_ptr<va::AssistanceState> state_;
  std::mutex opened_lock_;
  std::vector<std::string> opened_;
};

inline const std::string host_csrf = "11111111-2222-4333-8444-555555555555";
// Built from host_csrf when the program starts, so it must stay defined after it.
inline const std::string connection_body = R"({"connected":false,"csrf":")" + host_csrf + R"("})";

}  // namespace velm::test
