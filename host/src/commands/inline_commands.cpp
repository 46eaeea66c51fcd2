/*
 * Serves the host's own window and opener commands on the calling thread, answering before they
 * return. The handlers make their checks first and touch the window or the browser last. A caller
 * without a live window gets the framework's text. A live window other than main gets a null
 * success from the window commands, but the unavailable code from the openers.
 */
#include "commands/arguments.hpp"
#include "commands/dispatch_command.hpp"

namespace velm::commands {
namespace {

// The framework's refusal when the caller is not a webview window (it may have been destroyed
// between the call and its delivery).
std::string not_a_window(const command_call& call) {
  return "Command " + call.command + " must be called from a webview window";
}

void open_page(command_host& host, command_call& call, std::string_view url, std::string_view unavailable) {
  if (!host.has_window(call.window_label)) return call.respond(answer::failure(not_a_window(call)));
  // An empty address is refused before the opener is asked.
  if (call.window_label != main_label || url.empty()) return call.respond(answer::failure(std::string(unavailable)));
  if (!host.open_url(url)) return call.respond(answer::failure(std::string(unavailable)));
  call.respond(answer::null());
}

}  // namespace

void finish_close(command_host& host, command_call& call) {
  if (!host.has_window(call.window_label)) return call.respond(answer::failure(not_a_window(call)));
  if (call.window_label != main_label) return call.respond(answer::null());
  call.respond(answer::of(host.destroy_window(main_label)));
}

void writing_fullscreen(command_host& host, command_call& call) {
  // The argument is checked before the caller.
  auto args = arguments::read(call.command, call.args_json);
  if (!args) return call.respond(answer::failure(args.error));
  auto leave = args.value->boolean("leave");
  if (!leave) return call.respond(answer::failure(leave.error));

  if (!host.has_window(call.window_label)) return call.respond(answer::failure(not_a_window(call)));
  if (call.window_label != main_label) return call.respond(answer::null());

  bool on = false;
  // With leave true, full screen is switched off without reading the state. With leave false the
  // state is toggled: a window now at false is set to true, and one at true to false. An
  // unreadable state fails, since there is nothing to invert.
  if (!*leave.value) {
    const auto current = host.fullscreen(main_label);
    if (!current) return call.respond(answer::failure("Unable to read the full-screen state of window main"));
    on = !*current;
  }
  call.respond(answer::of(host.set_fullscreen(main_label, on)));
}

void open_velm_website(command_host& host, command_call& call, std::string_view url) {
  open_page(host, call, url, website_unavailable);
}

void open_example_source(command_host& host, command_call& call, std::string_view url) {
  open_page(host, call, url, example_source_unavailable);
}

}  // namespace velm::commands
