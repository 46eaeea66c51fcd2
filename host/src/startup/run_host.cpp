#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "assistance/assistance_commands.hpp"
#include "commands/dispatch_command.hpp"
#include "platform/platform.hpp"
#include "relay_config/relay_config.hpp"
#include "setup/app_setup.hpp"
#include "setup/command_bridge.hpp"
#include "setup/download_notice.hpp"
#include "startup/startup.hpp"
#include "window_events/window_events.hpp"

namespace velm::startup {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

/// The relay binding must be the canonical relay URL of its own host; `fatal` otherwise.
void verify_binding(std::string_view binding) {
  constexpr std::string_view scheme = "wss://";
  constexpr std::string_view path = "/relay";
  if (binding.substr(0, scheme.size()) != scheme) fatal("called unwrap on an absent value (the binding lacks \"wss://\")");
  std::string_view rest = binding.substr(scheme.size());
  if (rest.size() < path.size() || rest.substr(rest.size() - path.size()) != path) {
    fatal("called unwrap on an absent value (the binding lacks the \"/relay\" ending)");
  }
  std::string_view host = rest.substr(0, rest.size() - path.size());
  auto checked = relay_config::relay_url_from_origin("https://" + std::string(host));
  if (!checked.ok()) fatal("called unwrap on a failed result: " + quoted(checked.error()));
  if (checked.value() != binding) {
    fatal("assertion failed: relay URL == binding\n  relay URL: " + quoted(checked.value()) +
          "\n  binding:   " + quoted(binding));
  }
}

/// Routes the framework commands the capability grants: close requests from its windows at the
/// own origin. Others answer as the framework answers names it does not know.
void route_framework_commands(commands::dispatcher& dispatcher, const app_context::capability& capability) {
  bool granted_close = false;
  for (const auto& p : capability.permissions) granted_close = granted_close || p == "core:window:allow-close";
  if (!granted_close) return;
  dispatcher.route("plugin:window|close", commands::inline_handler([capability](commands::command_host& host,
                                                                                 commands::command_call& call) {
    bool window_listed = false;
    for (const auto& w : capability.windows) window_listed = window_listed || w == call.window_label;
    if (!window_listed || (capability.local && !platform::is_own_origin_url(call.page_url)))
      return call.respond(commands::answer::failure("Command " + call.command + " not found"));
    host.request_close(call.window_label);
    call.respond(commands::answer::null());
  }));
}

}  // namespace

void run_host(const host_build& build) {
  // 1. The binding.
  const std::optional<std::string_view> slot_binding = binding_from_slot(build.slot);
  if (!slot_binding) fatal("Missing native relay binding");
  const std::string binding(*slot_binding);

  // 2. The generated context, on a thread with room for its deep initialisers.
  std::optional<app_context::context> built;
  bool context_failed = false;
  platform::status thread = platform::run_on_thread_with_stack(context_stack_bytes, [&] {
    try {
      built = build.build_context();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velm: %s\n", e.what());
      context_failed = true;
    } catch (...) {
      context_failed = true;
    }
  });
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.message());
  if (context_failed || !built) fatal("the generated application context failed during creation");
  auto ctx = std::make_shared<app_context::context>(std::move(*built));

  // 3 and 4. A bound relay is proven, then added to the page's connection policy.
  if (!binding.empty()) {
    verify_binding(binding);
    if (!ctx->policy) fatal("Missing native policy");
    policy_rewrite rewritten = rewrite_connect_src(*ctx->policy, build.expected_connect_src, binding);
    if (!rewritten.ok) fatal("Invalid native policy: " + quoted(rewritten.text));
    ctx->policy = std::move(rewritten.text);
  }

  // One program per profile, claimed before any window or webview exists: a second start shows
  // the first one's window and leaves the profile alone.
  bool first = false;
  if (platform::status claimed = platform::claim_profile(first); !claimed)
    fatal("Unable to start the VELM application: " + claimed.message());
  if (!first) {
    if (!platform::present_profile_holder())
      std::fprintf(stderr, "velm: another VELM window holds this profile and did not answer\n");
    std::exit(0);
  }

  // 5. Facilities and handlers: the opener and the folder picker are platform calls; every command,
  // the framework's granted ones too, goes through the dispatcher; the setup step with the binding.
  auto dispatcher = std::make_shared<commands::dispatcher>(commands::built_command_settings(),
                                                           std::make_shared<commands::task_runtime>());
  route_framework_commands(*dispatcher, ctx->permission);
  auto assistance = std::make_shared<assistance::assistance_binding>();
  assistance::route_assistance_commands(*dispatcher, assistance);
  if (build.extra_routes) build.extra_routes(*dispatcher);
  platform::app_options options;
  options.languages = {"fr", "en"};
  options.assets = [ctx](std::string_view path) { return app_context::answer_request(*ctx, path); };
  options.commands = setup::command_bridge(dispatcher);
  options.icon_png = ctx->icon_png;
  options.on_termination_request = window_events::request_termination;
  options.on_download_failed = setup::report_failed_download;

  setup::setup_inputs inputs;
  inputs.relay_binding = binding;
  inputs.dispatcher = dispatcher;
  inputs.assistance = assistance;
  inputs.release_id = ctx->release_id;
  inputs.window.label = ctx->window.label;
  inputs.window.title = ctx->window.title;
  inputs.window.url = ctx->window.url;
  inputs.window.width = ctx->window.width;
  inputs.window.height = ctx->window.height;
  inputs.window.min_width = ctx->window.min_width;
  inputs.window.min_height = ctx->window.min_height;
  // The window-event handler (the guarded close) goes into inputs.window.on_close and
  // on_web_process_terminated; until it exists a close request closes the window at once.

  // 6. The application.
  platform::status created;
  std::unique_ptr<platform::app> app = platform::app::create(std::move(options), created);
  if (!app) fatal("Unable to start the VELM application: " + created.message());

  // 7. The event loop; setup runs once it is ready.
  const int code = app->run([inputs = std::move(inputs), &build](platform::app& a) mutable {
    // The window-event handler: every close request of the main window goes through the page.
    window_events::guard_close(a, inputs.window);
    platform::status done = setup::app_setup(a, std::move(inputs));
    if (done && build.on_ready) build.on_ready(a);
    return done;
  });
  app.reset();
  std::exit(code);
}

}  // namespace velm::startup
