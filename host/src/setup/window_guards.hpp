// The main window's two guards: the webview stays on the own origin, and no new window opens.
#pragma once

#include "platform/platform.hpp"

namespace velm::setup {

/// Allows a top-level navigation only to the own origin: scheme "velm", host "localhost", no port
/// and no user name (any path, query or fragment). Everything else is refused and the page stays
/// where it is. Own-origin blob: downloads never reach the guard; the platform lets them through.
platform::decision allow_navigation(const platform::navigation_request& request);

/// Refuses every new-window request, whatever its URL: nothing opens, here or in another program.
platform::decision deny_new_window(const platform::new_window_request& request);

}  // namespace velm::setup
