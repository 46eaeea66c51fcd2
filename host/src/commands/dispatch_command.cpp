#include "commands/dispatch_command.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "commands/arguments.hpp"
#include "file_exports/file_export_request.hpp"

#ifndef VELM_WEBSITE_URL
#error "VELM_WEBSITE_URL comes from config/settings.json through CMake"
#endif
#ifndef VELM_EXAMPLE_SOURCE_URL
#error "VELM_EXAMPLE_SOURCE_URL comes from config/settings.json through CMake"
#endif

namespace velm::commands {

struct task_runtime::pools {
  pools(std::size_t workers, std::size_t blocking) : workers(workers), blocking(blocking) {}
  asio::thread_pool workers;
  asio::thread_pool blocking;
};

task_runtime::task_runtime(std::size_t workers, std::size_t blocking)
    : pools_(std::make_unique<pools>(workers, blocking)) {}

task_runtime::~task_runtime() {
  // Tasks may still hand work to the blocking pool: let them finish first.
  pools_->workers.join();
  pools_->blocking.join();
}

void task_runtime::spawn(std::function<void()> task) { asio::post(pools_->workers, std::move(task)); }

void task_runtime::post_blocking(std::function<void()> work) { asio::post(pools_->blocking, std::move(work)); }

command_settings built_command_settings() { return {VELM_WEBSITE_URL, VELM_EXAMPLE_SOURCE_URL}; }

const command_spec* find_command(std::string_view name) {
  for (const auto& spec : command_table)
    if (spec.name.size() == name.size() && spec.name == name) return &spec;
  return nullptr;
}

dispatcher::dispatcher(command_settings settings, std::shared_ptr<task_runtime> runtime)
    : settings_(std::move(settings)), runtime_(std::move(runtime)) {}

bool dispatcher::route(std::string_view name, inline_handler handler) {
  const auto* spec = find_command(name);
  if (!spec || spec->mode != run_mode::inline_now || spec->unrouted_code.empty() || !handler) return false;
  std::lock_guard lock(routes_lock_);
  inline_routes_.insert_or_assign(std::string(name), std::move(handler));
  return true;
}

bool dispatcher::route(std::string_view name, task_handler handler) {
  const auto* spec = find_command(name);
  if (!spec || spec->mode != run_mode::task || spec->unrouted_code.empty() || !handler) return false;
  std::lock_guard lock(routes_lock_);
  task_routes_.insert_or_assign(std::string(name), std::move(handler));
  return true;
}

namespace {

void run_file_export_request(command_call call) {
  auto args = arguments::read(call.command, call.args_json);
  if (!args) return call.respond(answer::failure(args.error));
  auto action = args.value->text("action");
  if (!action) return call.respond(answer::failure(action.error));
  auto body = args.value->text("body");
  if (!body) return call.respond(answer::failure(body.error));
  const auto saved = file_exports::file_export_request(call.window_label, call.page_url, *action.value, *body.value);
  if (!saved) return call.respond(answer::failure(std::string(file_exports::file_export_failed)));
  call.respond(answer::value(*saved ? R"({"saved":true})" : R"({"saved":false})"));
}

}  // namespace

bool dispatcher::dispatch_command(command_host& host, command_call& call) {
  const command_spec* spec = find_command(call.command);
  if (!spec) return false;
  const std::string_view name = spec->name;

  if (spec->mode == run_mode::inline_now) {
    if (name == "finish_close") {
      finish_close(host, call);
    } else if (name == "writing_fullscreen") {
      writing_fullscreen(host, call);
    } else if (name == "open_velm_website") {
      open_velm_website(host, call, settings_.website_url);
    } else if (name == "open_example_source") {
      open_example_source(host, call, settings_.example_source_url);
    } else {
      inline_handler handler;
      {
        std::lock_guard lock(routes_lock_);
        if (auto found = inline_routes_.find(name); found != inline_routes_.end()) handler = found->second;
      }
      if (handler)
        handler(host, call);
      else
        call.respond(answer::failure(std::string(spec->unrouted_code)));
    }
    return true;
  }

  // Task: the whole call moves into the task, which answers when it ends.
  task_handler handler;
  if (name == "file_export_request") {
    handler = run_file_export_request;
  } else {
    std::lock_guard lock(routes_lock_);
    if (auto found = task_routes_.find(name); found != task_routes_.end()) handler = found->second;
  }
  if (!handler) {
    const std::string code(spec->unrouted_code);
    handler = [code](command_call moved) { moved.respond(answer::failure(code)); };
  }
  runtime_->spawn([handler = std::move(handler), moved = std::move(call)]() mutable { handler(std::move(moved)); });
  return true;
}

}  // namespace velm::commands
