// One call of a host command, independent of the bridge that carried it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "result/result.hpp"

namespace velm::commands {

/// A command's answer: a JSON value on success, or a bare failure text (a VELM_ code, or the
/// framework's error text where a command says so).
struct answer {
  bool ok = false;
  std::string text;  ///< ok: JSON text; failure: the failure text as the page receives it

  static answer value(std::string json) { return {true, std::move(json)}; }
  static answer null() { return {true, "null"}; }
  static answer failure(std::string text) { return {false, std::move(text)}; }
  /// Null on success, else the failure's code.
  static answer of(const result& r) { return r ? null() : failure(r.code()); }
};

/// Delivers the answer of one call. Called exactly once, from any thread.
using responder = std::function<void(answer)>;

struct command_call {
  std::string command;
  std::string args_json;     ///< the argument object's JSON text
  std::string window_label;  ///< the calling webview's window label
  std::string page_url;      ///< the calling page's URL when the call was made
  responder respond;
};

/// The window and opener operations the inline commands need. The desktop build forwards them to
/// the platform layer; tests put a fake here.
class command_host {
 public:
  virtual ~command_host() = default;

  /// Whether a live webview window carries `label`.
  virtual bool has_window(std::string_view label) = 0;
  /// Destroys the window without a close request.
  virtual result destroy_window(std::string_view label) = 0;
  /// Asks the window to close as the window manager would (through its close handler).
  virtual void request_close(std::string_view label) = 0;
  /// The window's full-screen state as last requested; nothing when it cannot be read.
  virtual std::optional<bool> fullscreen(std::string_view label) = 0;
  virtual result set_fullscreen(std::string_view label, bool on) = 0;
  /// Opens `url` in the default browser.
  virtual result open_url(std::string_view url) = 0;
};

}  // namespace velm::commands
