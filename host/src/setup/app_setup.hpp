// The setup step: runs once on the main thread when the event loop is ready, before any page can
// call a command. In order: the copy-grant store (and the copy commands on it), the assistance state, the page globals, and the
// main window with its guards. Wiring at start-up:
//
//   auto dispatcher = std::make_shared<commands::dispatcher>(commands::built_command_settings(),
//                                                            std::make_shared<commands::task_runtime>());
//   options.commands = setup::command_bridge(dispatcher);
//   app->run([&](platform::app& a) { return setup::app_setup(a, inputs); });
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatch_command.hpp"
#include "assistance/assistance_commands.hpp"
#include "platform/platform.hpp"

namespace velm::setup {

struct setup_inputs {
  /// The relay binding read at start-up; empty when no relay is bound.
  std::string relay_binding;
  /// The "id" of the embedded /release.json (see `release_id_of`).
  std::string release_id;
  /// The configuration's window entry (label "main", title, start page, sizes) with the close
  /// handler already set; setup adds the page globals and the two guards.
  platform::window_options window;
  /// The dispatcher the copy commands are routed on once their store exists; none: not routed.
  std::shared_ptr<commands::dispatcher> dispatcher;
  /// Where the routed assistance commands find the state setup makes (see
  /// `assistance::route_assistance_commands`); none: the commands stay unavailable.
  std::shared_ptr<assistance::assistance_binding> assistance;
};

/// Runs the setup step. Fails only when the main window cannot be built (the framework then stops
/// with "Failed to setup app: " and the text). A grant folder that cannot be used only turns native
/// copies off; missing folders only make the assistance state Unavailable.
platform::status app_setup(platform::app& app, setup_inputs inputs);

/// The release id of a release manifest: its top-level "id", 64 lowercase hexadecimal digits;
/// nothing for any other text.
std::optional<std::string> release_id_of(std::string_view release_json);

}  // namespace velm::setup
