// The desktop platform: one window-and-webview application framework over GTK 3 and WebKitGTK 4.1.
//
// Everything above this header is plain C++: no GTK, GLib or WebKit header leaks out of here.
// All calls are public and non-virtual; the backend lives in platform_gtk.cpp.
//
// Threads: `app`, `window` and every callback below belong to the main thread (the event loop),
// except where a call says "any thread". WebKit objects are only touched on the main thread;
// calls from other threads hop there through `post_to_main`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "result/result.hpp"

namespace velm::platform {

// ---------------------------------------------------------------------------------------------
// The application's own origin. WebKitGTK refuses to register "https", so the embedded front-end
// is served on a custom scheme. The scheme server, the navigation guard and every origin check use
// these constants and nothing else.

inline constexpr std::string_view own_scheme = "velm";
inline constexpr std::string_view own_host = "localhost";
/// Scheme "velm", host "localhost", no port, no user: the origin of every page the host serves.
inline constexpr std::string_view own_origin = "velm://localhost";

// Added for the caller checks (navigation guard, copy and save commands): the one test of "this URL
// is at the own origin", built on the constants above.
/// Whether `url` is at the own origin: exactly "velm://localhost" followed by the end, "/", "?" or
/// "#", so no port, no user and no other spelling is accepted. Any thread.
inline bool is_own_origin_url(std::string_view url) {
  if (url.substr(0, own_origin.size()) != own_origin) return false;
  if (url.size() == own_origin.size()) return true;
  const char next = url[own_origin.size()];
  return next == '/' || next == '?' || next == '#';
}
/// The application identifier naming the host's folders.
inline constexpr std::string_view app_identifier = "app.velm.writer";

// ---------------------------------------------------------------------------------------------
// Outcomes.

/// Success, or failure with the framework's error text as its code (shown to no one; commands
/// pass it on).
using status = velm::result;

// ---------------------------------------------------------------------------------------------
// Main-thread hand-off (any thread).

/// Runs `task` on the main thread at its next turn. Any thread. Tasks posted before the event loop
/// starts run once it does; tasks posted after it ended never run.
void post_to_main(std::function<void()> task);

/// Runs `task` on the main thread once `delay` has passed. Any thread; never after the loop ended.
void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task);

/// Whether the calling thread is the main (event-loop) thread.
bool on_main_thread();

/// Runs `body` on a new thread whose stack is `stack_bytes` (reserved, not committed), and waits
/// for it to end. Failure only when the thread cannot be created: "unable to create thread with
/// 8MiB stack: <system error>" style text is the caller's; the message here is the system's.
status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

// ---------------------------------------------------------------------------------------------
// Folders.

enum class folder {
  config,  ///< roaming application data: $XDG_CONFIG_HOME (default ~/.config)
  data,    ///< local application data: $XDG_DATA_HOME (default ~/.local/share)
  cache,   ///< local cache: $XDG_CACHE_HOME (default ~/.cache)
};

/// The user folder of `kind` joined with "app.velm.writer"; nullopt when the user folder is
/// unknown. Only resolves the path: nothing is created. Any thread.
std::optional<std::string> app_folder(folder kind);

/// Claims the profile (the data folder) for this program: true when no other program holds it;
/// the claim lasts as long as the process. Two programs on one profile would both write the same
/// library, each unaware of the other (the webview's own locks do not reach across processes).
/// Failure: the data folder is unknown or cannot hold the lock.
status claim_profile(bool& first);

/// Asks the program holding the profile to show its window; whether it took the request (it may
/// still be starting: the request is tried for a few seconds). Any thread, not the main one.
bool present_profile_holder();

/// The folder that holds the running executable; nullopt when it cannot be read. Any thread.
std::optional<std::string> resource_folder();

// ---------------------------------------------------------------------------------------------
// Outside programs.

/// Hands `url` to the desktop's default handler (the default browser for https URLs), never
/// through a shell. Failure carries the desktop's error text. Main thread or any thread.
status open_url(std::string_view url);

// ---------------------------------------------------------------------------------------------
// Serving the embedded front-end.

/// One answer of the own-origin scheme server. `headers` is the complete header list: the backend
/// adds nothing, so it must hold Content-Type.
struct asset_answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Answers one request of the own origin, given the request's path (query and fragment removed,
/// never empty; the start page "index.html" arrives as "/index.html"). Main thread.
using asset_server = std::function<asset_answer(std::string_view path)>;

// ---------------------------------------------------------------------------------------------
// Windows.

class app;
class window;

/// A navigation of a window's frame, as the webview parsed it.
struct navigation_request {
  std::string url;                  ///< the full URL text
  std::string scheme;               ///< lower-case
  std::optional<std::string> host;  ///< as parsed; nullopt when the URL has no (or an empty) host
};

enum class decision { allow, refuse };

/// Decides one navigation. Own-origin "blob:" navigations (downloads) are let through by the
/// backend without asking. Main thread.
using navigation_guard = std::function<decision(const navigation_request&)>;

/// A request to open a new window (a link with a target, `window.open`).
struct new_window_request {
  std::string url;
};

/// Called for each new-window request. This backend creates no secondary window: the request is
/// refused whatever the answer (`window.open` answers null), and nothing opens elsewhere.
using new_window_guard = std::function<decision(const new_window_request&)>;

enum class close_decision { close, prevent };

/// A close request of the window (window-manager close, Alt+F4, `window::request_close`); not
/// raised by `window::destroy`. Main thread.
using close_handler = std::function<close_decision(window&)>;

/// The window's web process ended (crash, out of memory, killed); `reason` is a short English
/// word ("crashed", "exceeded-memory-limit", "terminated-by-api"). Main thread.
using web_process_handler = std::function<void(window&, std::string_view reason)>;

/// What to build a window from.
struct window_options {
  std::string label;   ///< e.g. "main"
  std::string title;
  std::string url;     ///< start page, relative to the own origin ("index.html") or absolute
  int width = 800, height = 600;            ///< logical pixels
  int min_width = 0, min_height = 0;        ///< logical pixels; 0 means none
  /// Scripts run in the main frame of every document, at document start, before any page
  /// script, in this order (after the backend's own bridge script).
  std::vector<std::string> init_scripts;
  navigation_guard on_navigation;   ///< empty: every navigation is allowed
  new_window_guard on_new_window;   ///< empty: refused anyway
  close_handler on_close;           ///< empty: the window closes
  web_process_handler on_web_process_terminated;
};

/// The answer of `window::evaluate_script`.
struct script_result {
  bool ok = false;
  /// ok: the JSON text of the script's completion value ("null" for undefined or values JSON
  /// cannot express); failure: the exception's message.
  std::string text;
};

class window {
 public:
  window(const window&) = delete;
  window& operator=(const window&) = delete;
  ~window();

  const std::string& label() const;
  /// The URL of the document currently shown ("" before the first load).
  std::string url() const;
  /// False once destroyed; every other call then fails or does nothing.
  bool alive() const;

  /// Destroys the window at once, without a close request. Destroying the last window ends the
  /// event loop (`app::run` returns 0).
  status destroy();
  /// Asks to close as the window manager would: goes through the close handler.
  void request_close();

  /// Brings the window to the front, restored when it was minimized.
  void present();
  /// Whether the web process answers; false once it has not for a few seconds (stopped, hung).
  bool web_process_responsive() const;

  /// Asks for full screen on or off. The desktop applies it asynchronously; `fullscreen()`
  /// reports the last requested state at once, then follows the window manager's changes.
  status set_fullscreen(bool on);
  /// The last requested full-screen state, updated when the window manager reports a change.
  std::optional<bool> fullscreen() const;

  /// Evaluates `script` in the main frame's page world. `done` (optional) runs on the main thread.
  void evaluate_script(std::string script, std::function<void(script_result)> done = {});
  /// Runs `function_body` as the body of an async function in the main frame's page world and
  /// answers the awaited value (a rejection is a failure with its message).
  void evaluate_async(std::string function_body, std::function<void(script_result)> done);

  /// Shows a warning over this window without blocking the loop; it goes when the user dismisses it.
  void show_message(const std::string& title, const std::string& text);

  /// Opens the desktop's folder picker over this window; `done` runs on the main thread with the
  /// chosen folder's path, or nullopt when dismissed. Never blocks the event loop.
  void pick_folder(std::function<void(std::optional<std::string>)> done);

  struct impl;
  explicit window(std::unique_ptr<impl> state);

 private:
  std::unique_ptr<impl> impl_;
};

/// Opens the folder picker over the window labelled `label` (or alone) and waits for the answer.
/// Any thread except the main thread (it would deadlock there). nullopt: dismissed, or no event
/// loop runs any more.
std::optional<std::string> pick_folder_blocking(std::string label);

/// Opens the folder picker over the live window labelled `label` and returns at once; `done` runs
/// on the main thread with the chosen folder's path, or nullopt when dismissed or when there is no
/// such window. Any thread. When the event loop ends first, `done` is dropped without a call.
void pick_folder_for(std::string label, std::function<void(std::optional<std::string>)> done);

/// The URL of the document the live window labelled `label` shows now; nullopt without such a
/// window or once the event loop has ended. Any thread: off the main thread it waits for one turn
/// of the loop.
std::optional<std::string> window_url(std::string label);

// ---------------------------------------------------------------------------------------------
// The command bridge.
//
// The page calls `__VELM_INVOKE__(command, args)`, a read-only global defined by the backend's
// own initialization script; it returns a promise that resolves with the answer's value or
// rejects with the bare failure text (a string, never an Error).

/// The global name of the page's invoke function.
inline constexpr std::string_view invoke_global = "__VELM_INVOKE__";

/// The means to answer one bridge call, exactly once. Move-only. Any thread: answers given off
/// the main thread hop to it. Dropped unanswered, it answers the failure "Command <name> was
/// not answered" so the page's promise never hangs.
class bridge_reply {
 public:
  bridge_reply() = default;
  bridge_reply(bridge_reply&&) noexcept;
  bridge_reply& operator=(bridge_reply&&) noexcept;
  bridge_reply(const bridge_reply&) = delete;
  bridge_reply& operator=(const bridge_reply&) = delete;
  ~bridge_reply();

  /// Resolves the page's promise with the JSON value `json` (text such as "null" or
  /// "{\"saved\":false}"). Text that is not JSON fails the call with "Invalid command answer".
  void resolve(std::string json);
  /// Rejects the page's promise with `text` (a code such as "VELM_WEBSITE_UNAVAILABLE", or the
  /// framework's error text), delivered to the page as a bare string.
  void reject(std::string text);
  /// Whether this object still holds an unanswered call.
  bool pending() const;

  struct state;
  explicit bridge_reply(std::shared_ptr<state> s);

 private:
  std::shared_ptr<state> state_;
};

/// One call from the page.
struct bridge_call {
  std::string command;       ///< the command name, as sent
  std::string args_json;     ///< the JSON text of the argument object ("{}" when none was given)
  std::string window_label;  ///< the calling webview's window label
  std::string origin_url;    ///< the calling page's URL at the time of the call
  bridge_reply reply;        ///< move it out to answer later
};

/// Handles one call on the main thread. Answer true when the command is known (the reply is then
/// the handler's to answer, now or later); false leaves the call to the framework, which refuses
/// it with "Command <name> not found" (the reply must then be left in place).
using command_handler = std::function<bool(app&, bridge_call&)>;

// ---------------------------------------------------------------------------------------------
// The application.

struct app_options {
  /// The preferred page languages, best first (`navigator.language` is the first).
  std::vector<std::string> languages{"fr", "en"};
  /// Serves the own origin.
  asset_server assets;
  /// Receives every bridge call of every window.
  command_handler commands;
  /// PNG bytes of the window icon; empty or unreadable: no icon.
  std::string icon_png;
  /// The system asked the program to end (SIGTERM, SIGINT, SIGHUP). Main thread. Empty: every
  /// window is destroyed.
  std::function<void(app&)> on_termination_request;
  /// A file the page handed out was not saved; `name` is the name it was to have. Main thread.
  std::function<void(app&, const std::string& name)> on_download_failed;
};

class app {
 public:
  app(const app&) = delete;
  app& operator=(const app&) = delete;
  ~app();

  /// Opens the display and prepares the webview context (scheme, bridge, persistent profile
  /// under the data and cache folders). Main thread, once per process. Failure: the display
  /// cannot be opened or the profile folders are unknown.
  static std::unique_ptr<app> create(app_options options, status& error);

  /// Builds and shows a window; its page starts loading at once. nullptr with `error` set on
  /// failure. A window's label is unique.
  window* create_window(window_options options, status& error);
  /// The live window labelled `label`, or nullptr.
  window* find_window(std::string_view label);

  /// Runs the event loop. `setup` runs once when the loop is ready; an error it returns or throws
  /// stops the program with "Failed to setup app: <text>" on standard error and exit code 101.
  /// After the last window was destroyed, downloads still being written are given up to a minute
  /// to land; then it returns the loop's exit code (0). While it runs, a second program started
  /// on the same profile brings the first window to the front.
  int run(std::function<status(app&)> setup);

  /// The managed-state registry, by type. `manage` stores `value` once and answers false (storing
  /// nothing) when a value of that type is already there; `state` answers the stored value or
  /// nullptr. Any thread; each call takes the registry's lock briefly.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

  struct impl;

 private:
  explicit app(std::unique_ptr<impl> state);
  bool manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::unique_ptr<impl> impl_;
};

}  // namespace velm::platform
