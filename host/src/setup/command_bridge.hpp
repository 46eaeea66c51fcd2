// Hands the page's bridge calls to the command dispatcher, with the real window and opener.
#pragma once

#include <memory>

#include "commands/dispatch_command.hpp"
#include "platform/platform.hpp"

namespace velm::setup {

/// The command handler to register at start-up. Calls to names the dispatcher does not know are
/// left to the framework, which refuses them with "Command <name> not found".
platform::command_handler command_bridge(std::shared_ptr<commands::dispatcher> dispatcher);

}  // namespace velm::setup
