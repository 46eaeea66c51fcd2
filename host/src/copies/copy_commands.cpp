/*
 * Carries the copy commands from the dispatcher to the grant and write code. A task command reads
 * its arguments, checks the caller, and queues its file work on the blocking pool, where the
 * finished job answers the call. Choosing a folder has the picker in between, so its caller is
 * checked twice. Cancelling does no file work and answers at once on the main thread. The commands
 * share one constant context, whose store holds the state that writing and cancelling both use.
 */
#include "copies/copy_commands.hpp"

#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "commands/arguments.hpp"
#include "copies/copy_grants.hpp"
#include "platform/copy_files.hpp"

namespace velm::copies {
namespace {

using commands::answer;
using commands::command_call;

// Handlers, picker callbacks and queued jobs share ownership of this context. The run time is only
// borrowed from the dispatcher, so it must outlive their use of it.
struct context {
  std::shared_ptr<CopyStore> store;
  std::shared_ptr<copy_host> host;
  write_hooks hooks;
  commands::task_runtime* runtime;
};
using shared_context = std::shared_ptr<const context>;

answer failure(std::string_view code) { return answer::failure(std::string(code)); }

// Asks for the address the window shows now instead of using the call's page_url, which was
// recorded when the call was made.
bool caller_allowed(const context& c, const command_call& call) {
  return check_copy_caller(call.window_label, c.host->current_url(call.window_label)).ok();
}

/// Runs `job` on the blocking pool and answers `call` with its result; a job that throws answers
/// `fallback`, so the page's call never hangs.
template <class Job>
void answer_from_blocking(const context& c, std::shared_ptr<command_call> call, std::string_view fallback, Job job) {
  // The job owns the call and a copy of the fallback text, since the task that queued it may end
  // first. The returned future is dropped, which does not wait for a packaged task.
  c.runtime->run_blocking([call = std::move(call), fallback = std::string(fallback), job = std::move(job)]() mutable {
    // Starts as the failure, so a throw leaves it in place and both paths reach the single respond
    // below.
    answer a = answer::failure(fallback);
    try {
      a = job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velm: %s failed: %s\n", call->command.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "velm: %s failed\n", call->command.c_str());
    }
    call->respond(std::move(a));
  });
}

/// The dialog's answer made into a grant: steps after the second caller check.
answer make_grant(const CopyStore& store, const std::string& chosen) {
  // The canonical form is what gets stored, because load_grant later refuses a path that differs
  // from its own canonical form.
  const auto canonical = platform::canonical_path(chosen);
  if (!canonical) return failure(copy_permission_code);
  const auto own = platform::attributes_of(*canonical, false);
  if (!own || own->kind != platform::entry_kind::directory) return failure(copy_permission_code);

  constexpr std::size_t grant_limit = 1024;
  const auto entries = platform::count_entries(store.grant_folder, grant_limit);
  // With 1023 entries one more grant is made; with 1024 it is refused. A folder that cannot be
  // counted is refused too.
  if (!entries || *entries >= grant_limit) return failure(copy_permission_code);

  const std::string id = new_copy_id();
  const std::string path = grant_file_path(store.grant_folder, id);
  auto file = platform::create_new_file(path);
  if (!file) return failure(copy_permission_code);
  if (!write_grant(*canonical, *file) || !file->close()) {
    // A grant that was not fully written and closed is removed. Its id has not been answered yet,
    // so the page holds no reference to it.
    platform::remove_file(path);
    return failure(copy_permission_code);
  }
  const auto slash = canonical->rfind('/');
  // "/data/Copies" gives "Copies". The root "/" leaves an empty component, for which
  // grant_display_name supplies its default.
  const std::string name = grant_display_name(slash == std::string::npos ? *canonical : canonical->substr(slash + 1));
  // The id can be inserted as it is because new_copy_id makes only lowercase hex digits; the name
  // goes through dump, which quotes and escapes it.
  return answer::value(R"({"kind":"native-directory","id":")" + id + R"(","name":)" + nlohmann::json(name).dump() +
                       "}");
}

void copy_choose(const shared_context& c, command_call call) {
  if (!caller_allowed(*c, call)) return call.respond(failure(copy_permission_code));
  // The call must outlive this function, and the picker's std::function callback has to be
  // copyable, so the call is held by a shared pointer.
  auto shared = std::make_shared<command_call>(std::move(call));
  // The task ends here: the picker's answer resumes the command, so no thread waits on the user.
  c->host->choose_folder(shared->window_label, [c, shared](std::optional<std::string> chosen) {
    // Closing the picker without a choice is a success with null, not a failure.
    if (!chosen) return shared->respond(answer::null());
    // The page may have changed while the dialog was open.
    if (!caller_allowed(*c, *shared) || chosen->empty()) return shared->respond(failure(copy_permission_code));
    answer_from_blocking(*c, shared, copy_permission_code,
                         [c, chosen = std::move(*chosen)] { return make_grant(*c->store, chosen); });
  });
}

/// The one text argument of `call`; the bridge's refusal is answered when it is missing.
std::optional<std::string> text_argument(command_call& call, std::string_view key) {
  auto args = commands::arguments::read(call.command, call.args_json);
  if (!args) {
    call.respond(answer::failure(args.error));
    return std::nullopt;
  }
  auto value = args.value->text(key);
  if (!value) call.respond(answer::failure(value.error));
  // After a refusal the value is empty as well, so an empty return means the call has been
  // answered and the command must just return.
  return std::move(value.value);
}

void copy_permission(const shared_context& c, command_call call) {
  auto id = text_argument(call, "id");
  if (!id) return;
  if (!caller_allowed(*c, call)) return call.respond(failure(copy_permission_code));
  answer_from_blocking(*c, std::make_shared<command_call>(std::move(call)), copy_permission_code,
                       [c, id = std::move(*id)] {
                         // The grant is checked against the disk on each call. A malformed id, a
                         // missing record and a folder that has moved are alike answered with a
                         // successful false.
                         return answer::value(load_grant(c->store->grant_folder, id) ? "true" : "false");
                       });
}

void copy_forget(const shared_context& c, command_call call) {
  auto id = text_argument(call, "id");
  if (!id) return;
  if (!caller_allowed(*c, call)) return call.respond(failure(copy_permission_code));
  answer_from_blocking(*c, std::make_shared<command_call>(std::move(call)), copy_permission_code,
                       [c, id = std::move(*id)] { return forget_grant(*c->store, id); });
}

void copy_write(const shared_context& c, command_call call) {
  // The arguments keep the call's text, and the ciphertext is read in place: 44 MB are not copied.
  auto args = commands::arguments::read_owned(call.command, std::move(call.args_json));
  if (!args) return call.respond(answer::failure(args.error));
  auto id = args.value->text("id");
  if (!id) return call.respond(answer::failure(id.error));
  auto request = args.value->text("requestId");
  if (!request) return call.respond(answer::failure(request.error));
  auto slot = args.value->u8("slot");
  if (!slot) return call.respond(answer::failure(slot.error));
  auto ciphertext = args.value->text_view("ciphertext");
  if (!ciphertext) return call.respond(answer::failure(ciphertext.error));

  // Checked before the registration, so a refused caller leaves no write registered.
  if (!caller_allowed(*c, call)) return call.respond(failure(copy_permission_code));
  // Registered before the job is queued, so the write is already in the shared state while it
  // waits for a blocking thread.
  auto registered = register_copy_write(c->store->state, c->host->now(), *id.value, *request.value, c->hooks);
  if (!registered.write) return call.respond(std::move(registered.refusal));

  auto write = std::make_shared<ActiveWrite>(std::move(*registered.write));
  // The ciphertext is a view into the arguments' text, so the job keeps them alive. Moving them
  // leaves the view valid, because the text sits on the heap and only its owner changes.
  auto kept = std::make_shared<commands::arguments>(std::move(*args.value));
  auto job = [c, write, kept, slot = unsigned{*slot.value}, ciphertext = *ciphertext.value]() {
    // The destructor runs on a normal return and on a throw alike, and before answer_from_blocking
    // responds, so the registration is released by the time the page has its answer.
    struct release_at_end {
      CopyState& state;
      std::uint64_t registration;
      ~release_at_end() { release_active_write(state, registration); }
    } release{c->store->state, write->registration};
    return blocking_copy_write(*c->store, *write, slot, ciphertext, c->hooks);
  };
  answer_from_blocking(*c, std::make_shared<command_call>(std::move(call)), copy_readback_failed_code, std::move(job));
}

// Being inline, it needs no pool thread and can run while writes occupy them.
void copy_cancel(const context& c, command_call& call) {
  auto request = text_argument(call, "requestId");
  if (!request) return;
  if (!caller_allowed(c, call)) return call.respond(failure(copy_permission_code));
  call.respond(cancel_copy_write(c.store->state, c.host->now(), *request));
}

}  // namespace

bool route_copy_commands(commands::dispatcher& dispatcher, std::shared_ptr<CopyStore> store,
                         std::shared_ptr<copy_host> host, write_hooks hooks) {
  auto c = std::make_shared<const context>(context{std::move(store), std::move(host), std::move(hooks), &dispatcher.runtime()});
  // A command that throws before it answered gets its own failure code.
  const auto task = [&](std::string_view name, void (*run)(const shared_context&, command_call),
                        std::string_view unexpected) {
    // The name and the failure code are captured as views, so they must be literals or constants
    // that outlive the route.
    return dispatcher.route(name, commands::task_handler([c, run, name, unexpected](command_call call) {
      // Copied before the call is moved away, so the handlers below can still answer. If the
      // command had already answered, the dispatcher's responder drops this one.
      const commands::responder respond = call.respond;
      try {
        run(c, std::move(call));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "velm: %.*s failed: %s\n", static_cast<int>(name.size()), name.data(), e.what());
        respond(failure(unexpected));
      } catch (...) {
        respond(failure(unexpected));
      }
    }));
  };
  bool routed = task("copy_choose", copy_choose, copy_permission_code);
  // The call stands left of && so that the remaining commands are still routed after one was
  // refused.
  routed = task("copy_permission", copy_permission, copy_permission_code) && routed;
  routed = task("copy_forget", copy_forget, copy_permission_code) && routed;
  routed = task("copy_write", copy_write, copy_readback_failed_code) && routed;
  routed = dispatcher.route("copy_cancel", commands::inline_handler([c](commands::command_host&, command_call& call) {
             copy_cancel(*c, call);
           })) &&
           routed;
  return routed;
}

}  // namespace velm::copies
