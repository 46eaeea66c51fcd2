#include "window_events/window_events.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace velm::window_events {

namespace {

constexpr std::string_view main_label = "main";

/// A page whose web process hangs (or was stopped) never answers the close script, and nothing
/// else could close the window: once the script is unanswered and the process does not answer,
/// the window goes. A page that answered handles the close itself, however long saving takes.
void watch_unanswered(const std::shared_ptr<close_guard>& guard, platform::app& app, std::chrono::milliseconds left) {
  platform::post_to_main_after(responsiveness_check, [guard, &app, left] {
    platform::window* main = app.find_window(main_label);
    if (!main || guard->unanswered == 0) return;
    if (!main->web_process_responsive()) {
      std::fprintf(stderr, "velm: the page does not answer; closing the window\n");
      (void)main->destroy();
      return;
    }
    if (left > responsiveness_check) watch_unanswered(guard, app, left - responsiveness_check);
  });
}

}  // namespace

void request_termination(platform::app& app) {
  platform::window* main = app.find_window(main_label);
  if (!main) return;
  main->request_close();
  platform::post_to_main_after(termination_bound, [&app] {
    if (platform::window* still_open = app.find_window(main_label)) {
      std::fprintf(stderr, "velm: the page did not close in time; closing the window\n");
      (void)still_open->destroy();
    }
  });
}

void handle_window_event(const std::shared_ptr<close_guard>& guard, platform::app& app, platform::window& source,
                         window_event event) {
  if (event == window_event::page_gone) {
    if (source.label() == main_label) guard->main_page_gone = true;
    return;
  }
  // The close request itself is already held: the caller answers "prevent" whatever happens here.
  platform::window* main = app.find_window(main_label);
  if (!main) return;
  if (guard->main_page_gone) {
    // Nothing unsaved can be lost with the page, and nothing else could ever close the window.
    std::fprintf(stderr, "velm: the page is gone; closing the window\n");
    (void)main->destroy();
    return;
  }
  ++guard->unanswered;
  main->evaluate_script(std::string(close_request_script), [guard, &app](platform::script_result result) {
    --guard->unanswered;
    if (result.ok) return;
    platform::window* still_open = app.find_window(main_label);
    if (!still_open) return;  // closed meanwhile
    // A page that cannot run the script (no bridge, a broken document) can never close itself.
    std::fprintf(stderr, "velm: the close request could not reach the page (%s); closing the window\n",
                 result.text.c_str());
    (void)still_open->destroy();
  });
  watch_unanswered(guard, app, unanswered_close_bound);
}

void guard_close(platform::app& app, platform::window_options& options) {
  auto guard = std::make_shared<close_guard>();
  options.on_close = [guard, &app](platform::window& w) {
    handle_window_event(guard, app, w, window_event::close_requested);
    return platform::close_decision::prevent;
  };
  options.on_web_process_terminated = [guard, &app, previous = std::move(options.on_web_process_terminated)](
                                          platform::window& w, std::string_view reason) {
    if (previous) previous(w, reason);
    handle_window_event(guard, app, w, window_event::page_gone);
  };
}

}  // namespace velm::window_events
