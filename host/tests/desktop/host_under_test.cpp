// The desktop host with a test hook, driven over standard input and output (test builds only):
//   -> "EVAL <id> <async function body>"   <- "RESULT <id> <json>" or "ERROR <id> <text>"
//      (the id pairs an answer with its request: WebKit may drop or delay the answer of a script
//      sent while a navigation replaces the document)
//   -> "CLOSE"                        asks the main window to close as the window manager would
//   -> "DESTROY"                      destroys it
// Everything else is the real start-up: the same slot rules, context, setup and bridge.
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands/dispatch_command.hpp"
#include "startup/startup.hpp"

extern "C" {
[[gnu::used]] const char velm_test_slot[] =
    "VELM_NATIVE_RELAY_BINDING=" VELM_TEST_BINDING "|END_VELM_NATIVE_RELAY_BINDING|";
}

namespace {

std::mutex out_lock;

void say(const std::string& line) {
  std::lock_guard lock(out_lock);
  std::cout << line << std::endl;
}

std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void serve_commands(velm::platform::app& app) {
#ifdef VELM_TEST_SETUP_THROWS
  throw std::runtime_error("the setup step threw for the test");
#endif
  say("READY");
  // Detached: the process ends with the event loop, whatever this thread is waiting for.
  std::thread([&app] {
    std::string line;
    while (std::getline(std::cin, line)) {
      velm::platform::post_to_main([&app, line] {
        auto* w = app.find_window("main");
        if (line.rfind("EVAL ", 0) == 0) {
          const auto space = line.find(' ', 5);
          const std::string id = line.substr(5, space == std::string::npos ? std::string::npos : space - 5);
          if (!w) return say("ERROR " + id + " no main window");
          w->evaluate_async(space == std::string::npos ? "" : line.substr(space + 1),
                            [id](velm::platform::script_result r) {
                              say((r.ok ? "RESULT " : "ERROR ") + id + " " + one_line(r.text));
                            });
        } else if (line == "CLOSE") {
          if (w) w->request_close();
        } else if (line == "DESTROY") {
          if (w) (void)w->destroy();
        } else {
          say("ERROR unknown request");
        }
      });
    }
  }).detach();
}

}  // namespace

int main() {
  velm::startup::host_build build;
  build.slot = velm::startup::opaque_slot(velm_test_slot, sizeof velm_test_slot - 1);
  build.build_context = velm::app_context::build_context;
  build.expected_connect_src = std::string("connect-src 'self' ") + VELM_GATEWAY_ORIGIN;
  build.on_ready = serve_commands;
  // A task whose handler throws, so the tests can see that its call is still answered.
  build.extra_routes = [](velm::commands::dispatcher& d) {
    d.route("assistance_cancel", velm::commands::task_handler([](velm::commands::command_call) {
      throw std::runtime_error("a handler that throws");
    }));
  };
  velm::startup::run_host(build);
}
