// The host's one command dispatcher and the one place commands are routed: the workshop's fourteen
// names (six run at once on the main thread, eight as tasks of the asynchronous run time), the host's
// own commands among them, and the framework command the window's capability grants.
//
// Failure codes answered here:
//   VELM_WEBSITE_UNAVAILABLE         open_velm_website: wrong caller or the opener failed
//   VELM_EXAMPLE_SOURCE_UNAVAILABLE  open_example_source: wrong caller or the opener failed
// finish_close and writing_fullscreen answer the framework's text when the window operation fails.
// A known command whose area is not plugged in answers that area's "cannot serve" code (see
// `command_table`), never a success.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "commands/command_call.hpp"

namespace velm::commands {

enum class run_mode { inline_now, task };

struct command_spec {
  std::string_view name;
  run_mode mode;
  /// What the command answers while its area is not plugged in.
  std::string_view unrouted_code;
};

inline constexpr std::array<command_spec, 15> command_table = {{
    {"finish_close", run_mode::inline_now, ""},
    {"writing_fullscreen", run_mode::inline_now, ""},
    {"open_velm_website", run_mode::inline_now, ""},
    {"open_example_source", run_mode::inline_now, ""},
    {"velm_recovery_reader", run_mode::inline_now, "VELM_RECOVERY_READER_UNAVAILABLE"},
    {"copy_cancel", run_mode::inline_now, "VELM_COPY_PERMISSION"},
    {"copy_choose", run_mode::task, "VELM_COPY_PERMISSION"},
    {"copy_permission", run_mode::task, "VELM_COPY_PERMISSION"},
    {"copy_forget", run_mode::task, "VELM_COPY_PERMISSION"},
    {"copy_write", run_mode::task, "VELM_COPY_PERMISSION"},
    {"file_export_request", run_mode::task, ""},
    {"assistance_request", run_mode::task, "VELM_ASSISTANCE_HOST_UNAVAILABLE"},
    {"assistance_cancel", run_mode::task, "VELM_ASSISTANCE_HOST_UNAVAILABLE"},
    {"assistance_open_authorization", run_mode::task, "VELM_ASSISTANCE_HOST_UNAVAILABLE"},
    // The framework's close request; refused as the framework refuses unknown names until the
    // capability routes it.
    {"plugin:window|close", run_mode::inline_now, "Command plugin:window|close not found"},
}};

/// The command named exactly `name` (whole, case-sensitive), or nullptr.
const command_spec* find_command(std::string_view name);

inline constexpr std::string_view website_unavailable = "VELM_WEBSITE_UNAVAILABLE";
inline constexpr std::string_view example_source_unavailable = "VELM_EXAMPLE_SOURCE_UNAVAILABLE";

/// The label of the one window the commands serve.
inline constexpr std::string_view main_label = "main";

/// Build-time addresses the opener commands hand to the browser.
struct command_settings {
  std::string website_url;
  std::string example_source_url;
};

/// The settings this program was built with (config/settings.json).
command_settings built_command_settings();

/// The asynchronous run time of the task commands: a few worker threads for the tasks and a
/// separate, larger pool for blocking file and process work, so a slow disk never holds a task
/// thread. Destroying it waits for the work already queued.
class task_runtime {
 public:
  explicit task_runtime(std::size_t workers = 2, std::size_t blocking = 8);
  ~task_runtime();
  task_runtime(const task_runtime&) = delete;
  task_runtime& operator=(const task_runtime&) = delete;

  /// Starts `task` on a worker thread.
  void spawn(std::function<void()> task);
  /// Runs `work` on the blocking pool; the future holds its result or its exception.
  template <class F>
  auto run_blocking(F work) -> std::future<std::invoke_result_t<F>> {
    auto job = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(work));
    auto result = job->get_future();
    post_blocking([job] { (*job)(); });
    return result;
  }

 private:
  void post_blocking(std::function<void()> work);
  struct pools;
  std::unique_ptr<pools> pools_;
};

/// A command of an area plugged in later: an inline handler runs on the main thread with the
/// window operations at hand; a task handler runs on a worker thread of the run time.
using inline_handler = std::function<void(command_host&, command_call&)>;
using task_handler = std::function<void(command_call)>;

class dispatcher {
 public:
  dispatcher(command_settings settings, std::shared_ptr<task_runtime> runtime);

  /// Plugs a command in. Only names of `command_table` that the host does not serve itself can
  /// be routed, each in its own run mode; answers false otherwise. Routing happens before the main
  /// window exists, never while calls are dispatched.
  bool route(std::string_view name, inline_handler handler);
  bool route(std::string_view name, task_handler handler);

  /// How one name is served.
  struct route_entry {
    const command_spec* spec;
    inline_handler on_main;  ///< inline commands
    task_handler on_task;    ///< task commands
  };
  /// The route of the command named exactly `name` (whole, case-sensitive), or nullptr.
  const route_entry* find(std::string_view name) const;

  /// Serves one call on the main thread: inline commands have answered when it returns, task
  /// commands answer later from their task.
  void run(const route_entry& route, command_host& host, command_call& call);

  /// `find` then `run`: true for the names of `command_table`; any other name answers false and
  /// `call` is left untouched, for the framework to refuse.
  bool dispatch_command(command_host& host, command_call& call);

  task_runtime& runtime() { return *runtime_; }

 private:
  bool plug(std::string_view name, run_mode mode, inline_handler on_main, task_handler on_task);

  std::shared_ptr<task_runtime> runtime_;
  std::map<std::string, route_entry, std::less<>> routes_;
};

// The inline commands of the host itself, on the main thread.
void finish_close(command_host& host, command_call& call);
void writing_fullscreen(command_host& host, command_call& call);
void open_velm_website(command_host& host, command_call& call, std::string_view url);
void open_example_source(command_host& host, command_call& call, std::string_view url);

}  // namespace velm::commands
