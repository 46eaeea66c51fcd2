// The guarded close of the main window. A close request never closes the window by itself: the
// host holds it and asks the page, which saves the open work and then calls `finish_close`. Only
// when no page can answer any more does the host close the window itself.
//
//   Open ──close request──► script evaluated in "main" (the window stays)
//     │                       ├─ handler not ready: the page calls finish_close ──► destroyed
//     │                       ├─ handler ready: the page settles, then finish_close ──► destroyed
//     │                       │                 (or, when it cannot save, the window stays Open)
//     │                       ├─ the script cannot be evaluated ──► destroyed
//     │                       └─ no answer and the web process unresponsive (hung, stopped)
//     │                                                  ──► destroyed
//     └──web process ends──► Page gone ──close request──► destroyed at once
//
// The system asking the program to end (SIGTERM, SIGINT) is a close request too, with a bound:
// a window still there `termination_bound` later is destroyed. A destroyed main window ends the
// event loop, and the program with exit code 0.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/platform.hpp"

namespace velm::window_events {

/// Evaluated in the main window on each close request: with the page's close handler ready,
/// dispatch "VELM_NATIVE_CLOSE" (a plain Event, neither bubbling nor cancelable) on the global
/// object; otherwise ask the host to close through "finish_close". 159 bytes.
inline constexpr std::string_view close_request_script =
    "if (globalThis.__VELM_CLOSE_HANDLER_READY__) { globalThis.dispatchEvent(new Event('VELM_NATIVE_CLOSE')); }"
    " else { globalThis.__VELM_INVOKE__('finish_close'); }";

enum class window_event {
  close_requested,  ///< the window manager, Alt+F4 or `window::request_close`
  page_gone,        ///< the window's web process ended: no page can answer a close any more
};

/// How long an unanswered close script waits on a web process that does not answer before the
/// window is destroyed; how often it looks.
inline constexpr std::chrono::milliseconds unanswered_close_bound{30000};
inline constexpr std::chrono::milliseconds responsiveness_check{1000};
/// How long a close asked for by the system may take.
inline constexpr std::chrono::milliseconds termination_bound{10000};

/// What the guard remembers between events.
struct close_guard {
  bool main_page_gone = false;
  /// Close scripts sent and not answered yet.
  int unanswered = 0;
};

/// Handles one event of `source`. A close request is always held; the main window (whichever
/// window raised it) then gets the close script, or is destroyed when its page is gone or the
/// script cannot be evaluated. Without a main window nothing happens. Main thread.
void handle_window_event(const std::shared_ptr<close_guard>& guard, platform::app& app, platform::window& source,
                         window_event event);

/// Routes the close requests and the end of the web process of the window built from `options`
/// to `handle_window_event`, keeping a termination handler already there. `app` must outlive
/// the window.
void guard_close(platform::app& app, platform::window_options& options);

/// The system asked the program to end: a close request of the main window, and the window
/// destroyed if it is still there after `termination_bound`. Main thread.
void request_termination(platform::app& app);

}  // namespace velm::window_events
