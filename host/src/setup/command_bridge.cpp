/*
 * Carries each bridge call to its dispatcher route. The returned handler finds the route by
 * command name, moves the reply into a callback that the answer resolves or rejects, then runs the
 * route against a host built for that call. That host reaches windows by label through the app.
 */
#include "setup/command_bridge.hpp"

namespace velm::setup {
namespace {

// Looks the window up afresh in each method and stores no window pointer, so a window gone between
// two calls counts as absent. With no window, destroying and setting fullscreen report a failure,
// while a close request does nothing.
class platform_host final : public commands::command_host {
 public:
  explicit platform_host(platform::app& app) : app_(app) {}

  bool has_window(std::string_view label) override {
    const auto* w = app_.find_window(label);
    return w && w->alive();
  }
  platform::status destroy_window(std::string_view label) override {
    auto* w = app_.find_window(label);
    return w ? w->destroy() : missing(label);
  }
  void request_close(std::string_view label) override {
    if (auto* w = app_.find_window(label)) w->request_close();
  }
  std::optional<bool> fullscreen(std::string_view label) override {
    const auto* w = app_.find_window(label);
    return w ? w->fullscreen() : std::nullopt;
  }
  platform::status set_fullscreen(std::string_view label, bool on) override {
    auto* w = app_.find_window(label);
    return w ? w->set_fullscreen(on) : missing(label);
  }
  platform::status open_url(std::string_view url) override { return platform::open_url(url); }

 private:
  static platform::status missing(std::string_view label) {
    return platform::status::failure("window not found: " + std::string(label));
  }
  platform::app& app_;
};

}  // namespace

platform::command_handler command_bridge(std::shared_ptr<commands::dispatcher> dispatcher) {
  return [dispatcher](platform::app& app, platform::bridge_call& call) {
    // An unknown name keeps its reply, so the framework can refuse it.
    const auto* route = dispatcher->find(call.command);
    if (!route) return false;
    // Shared ownership keeps the reply alive for as long as the answer callback exists, even after
    // this handler returns.
    auto reply = std::make_shared<platform::bridge_reply>(std::move(call.reply));
    commands::command_call moved{call.command, call.args_json, call.window_label, call.origin_url,
                                 [reply](commands::answer a) {
                                   if (a.ok)
                                     reply->resolve(std::move(a.text));
                                   else
                                     reply->reject(std::move(a.text));
                                 }};
    // Lives only until this handler returns, unlike the reply.
    platform_host host(app);
    dispatcher->run(*route, host, moved);
    return true;
  };
}

}  // namespace velm::setup
