/*
 * Turns a named call into one answer. The dispatcher's constructor fills a map of routes from the
 * command table, and areas plugged in later replace the empty handlers. A dispatched call is
 * looked up by name, given a responder that works once, and then either run in place or moved
 * whole to a worker thread. The map has no lock, so routing must be finished before the first call
 * arrives. Exceptions from a handler are turned into answers here and do not reach the caller or
 * the pool.
 */
#include "commands/dispatch_command.hpp"

#include <asio/post.hpp>
#include <cstdio>
#include <mutex>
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

// Posting queues the task and returns without running it, so the main thread can start a task
// without waiting for it.
void task_runtime::spawn(std::function<void()> task) { asio::post(pools_->workers, std::move(task)); }

void task_runtime::post_blocking(std::function<void()> work) { asio::post(pools_->blocking, std::move(work)); }

command_settings built_command_settings() { return {VELM_WEBSITE_URL, VELM_EXAMPLE_SOURCE_URL}; }

const command_spec* find_command(std::string_view name) {
  // The pointer handed out refers to the constant table, so it stays valid for the life of the
  // program.
  for (const auto& spec : command_table)
    if (spec.name == name) return &spec;
  return nullptr;
}

namespace {

// Runs on a worker thread. The first argument that is missing or of the wrong type decides the
// refusal, with action looked at before body.
void run_file_export_request(command_call call) {
  auto args = arguments::read(call.command, call.args_json);
  if (!args) return call.respond(answer::failure(args.error));
  auto action = args.value->text("action");
  if (!action) return call.respond(answer::failure(action.error));
  auto body = args.value->text("body");
  if (!body) return call.respond(answer::failure(body.error));
  const auto saved = file_exports::file_export_request(call.window_label, call.page_url, *action.value, *body.value);
  // An empty result is the failure; a result holding false is still a success and is answered as
  // {"saved":false}.
  if (!saved) return call.respond(answer::failure(std::string(file_exports::file_export_failed)));
  call.respond(answer::value(*saved ? R"({"saved":true})" : R"({"saved":false})"));
}

}  // namespace

dispatcher::dispatcher(command_settings settings, std::shared_ptr<task_runtime> runtime)
    : runtime_(std::move(runtime)) {
  // Every name starts with its area's refusal; the host's own commands are served here.
  for (const auto& spec : command_table) {
    // Both handlers start empty, which makes run answer the unrouted code. The host's own commands
    // have an empty code, so each of them must get a handler below.
    routes_.emplace(std::string(spec.name), route_entry{&spec, {}, {}});
  }
  // The at lookup throws when a name is not in the table, so a mismatch between the two shows when
  // the dispatcher is built.
  const auto own = [this](std::string_view name, inline_handler handler) { routes_.at(std::string(name)).on_main = std::move(handler); };
  own("finish_close", finish_close);
  own("writing_fullscreen", writing_fullscreen);
  // The address is copied into the closure because settings ends with the constructor.
  own("open_velm_website", [url = settings.website_url](command_host& host, command_call& call) {
    open_velm_website(host, call, url);
  });
  own("open_example_source", [url = settings.example_source_url](command_host& host, command_call& call) {
    open_example_source(host, call, url);
  });
  routes_.at("file_export_request").on_task = run_file_export_request;
}

bool dispatcher::plug(std::string_view name, run_mode mode, inline_handler on_main, task_handler on_task) {
  auto found = routes_.find(name);
  if (found == routes_.end()) return false;
  const command_spec& spec = *found->second.spec;
  // An empty unrouted code marks a command the host serves itself: routing finish_close is refused
  // here, and so is an inline handler for copy_write, which is a task. Routing an accepted name
  // again replaces its handler.
  if (spec.mode != mode || spec.unrouted_code.empty() || (!on_main && !on_task)) return false;
  found->second.on_main = std::move(on_main);
  found->second.on_task = std::move(on_task);
  return true;
}

bool dispatcher::route(std::string_view name, inline_handler handler) {
  return plug(name, run_mode::inline_now, std::move(handler), {});
}

bool dispatcher::route(std::string_view name, task_handler handler) {
  return plug(name, run_mode::task, {}, std::move(handler));
}

const dispatcher::route_entry* dispatcher::find(std::string_view name) const {
  auto found = routes_.find(name);
  return found == routes_.end() ? nullptr : &found->second;
}

namespace {

/// Makes `call` answer at most once, and gives the means to answer it if its handler could not.
std::function<void(answer)> answer_once(command_call& call) {
  // Shared by the call's responder and the fallback, so whichever answers first uses up the one
  // real responder.
  struct once {
    std::mutex lock;
    responder respond;
  };
  auto shared = std::make_shared<once>();
  shared->respond = std::move(call.respond);
  auto answer_it = [shared](answer a) {
    responder respond;
    {
      std::lock_guard l(shared->lock);
      // The responder is taken out under the lock but called after it is released, so a slow or
      // re-entrant responder cannot block on this mutex.
      respond = std::move(shared->respond);
      // A moved-from std::function has no specified content; the explicit null is what makes a
      // second answer find nothing.
      shared->respond = nullptr;
    }
    if (respond) respond(std::move(a));
  };
  call.respond = answer_it;
  return answer_it;
}

/// What a call whose handler threw is answered: its area's refusal, or the framework's text.
answer failed_call(const command_spec& spec, std::string_view what) {
  // A throwing copy_cancel answers VELM_COPY_PERMISSION, while finish_close, whose code is empty,
  // answers "Command finish_close failed: " and the exception's text.
  if (!spec.unrouted_code.empty()) return answer::failure(std::string(spec.unrouted_code));
  return answer::failure("Command " + std::string(spec.name) + " failed: " + std::string(what));
}

template <class Handler>
void answering(const command_spec& spec, const std::function<void(answer)>& fallback, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velm: command %.*s failed: %s\n", static_cast<int>(spec.name.size()), spec.name.data(),
                 e.what());
    fallback(failed_call(spec, e.what()));
  } catch (...) {
    fallback(failed_call(spec, "unknown exception"));
  }
}

}  // namespace

void dispatcher::run(const route_entry& route, command_host& host, command_call& call) {
  const command_spec& spec = *route.spec;
  // Every call is answered, even when its handler throws (a later answer is then dropped).
  auto fallback = answer_once(call);
  if (spec.mode == run_mode::inline_now) {
    return answering(spec, fallback, [&] {
      if (route.on_main) return route.on_main(host, call);
      call.respond(answer::failure(std::string(spec.unrouted_code)));
    });
  }
  // Task: the whole call moves into the task, which answers when it ends.
  task_handler handler = route.on_task;
  if (!handler) {
    handler = [code = std::string(spec.unrouted_code)](command_call moved) { moved.respond(answer::failure(code)); };
  }
  // The spec can be held by reference because it lives in the constant table. The fallback keeps
  // its own share of the responder, so it can still answer after the handler has consumed the
  // moved call.
  runtime_->spawn([&spec, fallback, handler = std::move(handler), moved = std::move(call)]() mutable {
    answering(spec, fallback, [&] { handler(std::move(moved)); });
  });
}

bool dispatcher::dispatch_command(command_host& host, command_call& call) {
  const route_entry* route = find(call.command);
  if (!route) return false;
  run(*route, host, call);
  return true;
}

}  // namespace velm::commands
