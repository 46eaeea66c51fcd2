/*
 * Drives the dispatcher against an in-memory host and checks which calls it takes, what they
 * answer and what the host was asked to do. The harness turns the answer callback into a future,
 * so commands run inline and those run on a worker thread are awaited the same way. Tests set the
 * host's windows and failure flags, and install handlers with `route`, before they call;
 * afterwards they compare the answer and the host's records. An answer is either a success
 * carrying JSON text or a failure carrying a message or code.
 */
#include "commands/dispatch_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vc = velm::commands;
using status = velm::result;

namespace {

// Failure flags are tested before any state changes, so a refused operation leaves no trace in the
// records and an empty record means that nothing was carried out.
class fake_host final : public vc::command_host {
 public:
  // Labels of the windows that exist. The transparent comparator lets `has_window` search with a
  // string_view without building a string.
  std::set<std::string, std::less<>> windows{"main"};
  // One state for the whole host: both full-screen methods ignore the label, so tests must look at
  // `requested` to see whether a call got through.
  bool full = false;
  bool fail_read = false;
  bool fail_set = false;
  bool fail_destroy = false;
  bool fail_open = false;
  std::vector<std::string> destroyed;
  // Values given to successful `set_fullscreen` calls, in order, including those that leave the
  // state as it was.
  std::vector<bool> requested;
  std::vector<std::string> opened;
  std::vector<std::string> close_requests;

  bool has_window(std::string_view label) override { return windows.count(label) > 0; }
  status destroy_window(std::string_view label) override {
    if (fail_destroy) return status::failure("window destroy failed");
    destroyed.emplace_back(label);
    // The label must be in the set, since erasing the end iterator is undefined; the dispatcher
    // has to find the window before it asks for destruction.
    windows.erase(windows.find(label));
    return status::success();
  }
  void request_close(std::string_view label) override { close_requests.emplace_back(label); }
  std::optional<bool> fullscreen(std::string_view) override {
    // An empty optional means the state could not be read, which a caller must tell apart from
    // `false`, a window known not to be full screen.
    if (fail_read) return std::nullopt;
    return full;
  }
  status set_fullscreen(std::string_view, bool on) override {
    if (fail_set) return status::failure("full screen refused");
    requested.push_back(on);
    full = on;
    return status::success();
  }
  status open_url(std::string_view url) override {
    if (fail_open) return status::failure("no default browser");
    opened.emplace_back(url);
    return status::success();
  }
};

// Shared by the harnesses; the opener tests compare the opened addresses with these same fields.
const vc::command_settings settings{"https://velm.example/", "https://books.example/sample"};

// A new harness starts with only the window `main`, no failure flags and no routed handlers, so
// tests that build their own cannot affect one another.
struct harness {
  fake_host host;
  vc::dispatcher dispatcher{settings, std::make_shared<vc::task_runtime>(1, 1)};

  // Dispatches and waits for the answer; `handled` tells whether the dispatcher took the call.
  std::optional<vc::answer> call(const std::string& name, const std::string& args = "{}",
                                 const std::string& label = "main",
                                 const std::string& url = "velm://localhost/index.html", bool* handled = nullptr) {
    // The callback shares ownership of the promise, so an answer arriving after the wait below has
    // given up still finds it alive. A promise can be set once only: a second answer would throw
    // std::future_error.
    auto promise = std::make_shared<std::promise<vc::answer>>();
    auto answered = promise->get_future();
    vc::command_call c{name, args, label, url, [promise](vc::answer a) { promise->set_value(std::move(a)); }};
    const bool took = dispatcher.dispatch_command(host, c);
    if (handled) *handled = took;
    if (!took) {
      // The dispatcher gets the call by reference and may move `respond` out of it, but only when
      // it takes the call; otherwise the caller must still be able to answer.
      EXPECT_TRUE(static_cast<bool>(c.respond)) << "a refused call is left untouched";
      return std::nullopt;
    }
    // Without a limit, a command that never answers would hang the whole run in `get()` instead of
    // failing one test.
    if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << " never answered";
      return std::nullopt;
    }
    return answered.get();
  }
};

void expect_null(const std::optional<vc::answer>& a) {
  // A fatal assertion leaves only this helper, not the calling test, but that is enough to keep
  // the lines below from reading an empty optional.
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ok) << a->text;
  EXPECT_EQ(a->text, "null");
}

void expect_failure(const std::optional<vc::answer>& a, const std::string& text) {
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, text);
}

TEST(DispatchCommand, MatchesWholeCaseSensitiveNames) {
  harness h;
  for (const auto& spec : vc::command_table) {
    SCOPED_TRACE(std::string(spec.name));
    h.host.windows = {"other"};  // keep the window operations inert
    bool handled = false;
    // The answer itself is ignored, since many commands fail with empty arguments; what counts is
    // that the name was taken. `call` still reports a failure if no answer comes.
    h.call(std::string(spec.name), "{}", "other", "velm://localhost/", &handled);
    EXPECT_TRUE(handled);
  }
  // The explicit length 13 keeps the NUL after the 12 letters of `finish_close`. Built from the
  // pointer alone, the string would stop at the NUL and be the valid name.
  const std::string refused[] = {"Finish_close", "finish_close ", " finish_close", "FINISH_CLOSE", "finish_clos",
                                 "finish_closee", "", std::string("finish_close\0", 13), "plugin:window|closE",
                                 "open_velm_websitE"};
  for (const auto& name : refused) {
    SCOPED_TRACE(name);
    // Starts at the opposite of the expected result, so the check below cannot pass unless `call`
    // wrote to it.
    bool handled = true;
    EXPECT_FALSE(h.call(name, "{}", "main", "velm://localhost/", &handled));
    EXPECT_FALSE(handled);
  }
  EXPECT_TRUE(h.host.destroyed.empty());
  EXPECT_TRUE(h.host.opened.empty());
  EXPECT_TRUE(h.host.close_requests.empty());
}

TEST(FinishClose, DestroysOnlyForTheMainWindow) {
  harness h;
  h.host.windows.insert("second");
  // A window that exists but is not `main` gets a plain success with no effect, while a label
  // without a window gets an error. The `main` case comes last because it removes that window from
  // the host.
  expect_null(h.call("finish_close", "{}", "second"));
  EXPECT_TRUE(h.host.destroyed.empty());

  expect_failure(h.call("finish_close", "{}", "ghost"), "Command finish_close must be called from a webview window");
  EXPECT_TRUE(h.host.destroyed.empty());

  expect_null(h.call("finish_close"));
  EXPECT_EQ(h.host.destroyed, std::vector<std::string>{"main"});
}

TEST(FinishClose, PassesOnTheFrameworkError) {
  harness h;
  h.host.fail_destroy = true;
  // The host's own message reaches the page unchanged, unlike the opener commands, which replace
  // it with a code.
  expect_failure(h.call("finish_close"), "window destroy failed");
}

TEST(WritingFullscreen, RefusesBadArgumentsBeforeLookingAtTheCaller) {
  // The last two rows show the order of checks: from `second` and even from the missing `ghost`,
  // `{}` gives the missing-key error. With valid arguments those callers get a null answer and the
  // webview-window error instead.
  struct {
    const char* name;
    const char* args;
    const char* label;
    const char* error;
  } cases[] = {
      {"empty object", "{}", "main",
       "invalid args `leave` for command `writing_fullscreen`: command writing_fullscreen missing required key leave"},
      {"text", R"({"leave":"yes"})", "main",
       "invalid args `leave` for command `writing_fullscreen`: invalid type: string, expected a boolean"},
      {"number", R"({"leave":1})", "main",
       "invalid args `leave` for command `writing_fullscreen`: invalid type: number, expected a boolean"},
      {"null", R"({"leave":null})", "main",
       "invalid args `leave` for command `writing_fullscreen`: invalid type: null, expected a boolean"},
      {"repeated key", R"({"leave":true,"leave":false})", "main",
       "invalid args `leave` for command `writing_fullscreen`: duplicate field `leave`"},
      {"array", "[true]", "main", "invalid args for command `writing_fullscreen`: expected an object"},
      {"not JSON", "{leave:true}", "main", "invalid args for command `writing_fullscreen`: expected an object"},
      {"empty object from another window", "{}", "second",
       "invalid args `leave` for command `writing_fullscreen`: command writing_fullscreen missing required key leave"},
      {"empty object from no window", "{}", "ghost",
       "invalid args `leave` for command `writing_fullscreen`: command writing_fullscreen missing required key leave"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness h;
    h.host.windows.insert("second");
    expect_failure(h.call("writing_fullscreen", c.args, c.label), c.error);
    // The error text alone would not show that the host was left alone, so the request list and
    // the state are checked too.
    EXPECT_TRUE(h.host.requested.empty());
    EXPECT_FALSE(h.host.full);
  }
}

TEST(WritingFullscreen, TogglesAndLeaves) {
  harness h;
  expect_null(h.call("writing_fullscreen", R"({"leave":true})"));
  EXPECT_FALSE(h.host.full) << "leaving when windowed stays windowed";

  expect_null(h.call("writing_fullscreen", R"({"leave":false})"));
  EXPECT_TRUE(h.host.full);
  expect_null(h.call("writing_fullscreen", R"({"leave":false})"));
  EXPECT_FALSE(h.host.full) << "two toggles end where they started";

  expect_null(h.call("writing_fullscreen", R"({"leave":false})"));
  // Unknown keys such as `extra` are ignored, not refused.
  expect_null(h.call("writing_fullscreen", R"({"leave":true,"extra":1})"));
  EXPECT_FALSE(h.host.full);
  // Every one of the five calls reached the host once. The first asked for `false` while already
  // windowed, so leaving is not skipped when there is nothing to leave; then came on, off, on and
  // the final leave.
  EXPECT_EQ(h.host.requested, (std::vector<bool>{false, true, false, true, false}));
}

TEST(WritingFullscreen, OtherCallersChangeNothing) {
  harness h;
  h.host.windows.insert("second");
  // Toggling is tried because it would change the state if it got through; leaving a windowed host
  // would look the same either way.
  expect_null(h.call("writing_fullscreen", R"({"leave":false})", "second"));
  expect_failure(h.call("writing_fullscreen", R"({"leave":false})", "ghost"),
                 "Command writing_fullscreen must be called from a webview window");
  EXPECT_TRUE(h.host.requested.empty());
}

TEST(WritingFullscreen, PassesOnWindowFailures) {
  harness h;
  h.host.fail_read = true;
  // A toggle needs the current state to know its opposite, so a failed read must end the call
  // before anything is set.
  expect_failure(h.call("writing_fullscreen", R"({"leave":false})"),
                 "Unable to read the full-screen state of window main");
  EXPECT_TRUE(h.host.requested.empty());
  // Cleared so that the next failure can come only from setting the state. That call asks to leave
  // while already windowed and still meets the refusal, because the request is made regardless.
  h.host.fail_read = false;
  h.host.fail_set = true;
  expect_failure(h.call("writing_fullscreen", R"({"leave":true})"), "full screen refused");
}

TEST(OpenerCommands, OpenTheirAddressOnlyForTheMainWindow) {
  struct {
    const char* command;
    std::string url;
    const char* code;
  } commands[] = {
      {"open_velm_website", settings.website_url, "VELM_WEBSITE_UNAVAILABLE"},
      {"open_example_source", settings.example_source_url, "VELM_EXAMPLE_SOURCE_UNAVAILABLE"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    harness h;
    h.host.windows.insert("second");
    expect_null(h.call(c.command));
    EXPECT_EQ(h.host.opened, std::vector<std::string>{c.url});

    // Unlike `finish_close`, these commands fail for another existing window instead of quietly
    // answering null. A label with no window gets the general message, not the command's code.
    expect_failure(h.call(c.command, "{}", "second"), c.code);
    expect_failure(h.call(c.command, "{}", "ghost"),
                   std::string("Command ") + c.command + " must be called from a webview window");
    h.host.fail_open = true;
    // The code stands in for the host's text `no default browser`, so the page sees the same
    // failure whether the caller or the browser was the cause.
    expect_failure(h.call(c.command), c.code);
    // Still the single address from the first call: neither the refused callers nor the failed
    // opening added one.
    EXPECT_EQ(h.host.opened.size(), 1u);
  }
}

TEST(FileExportRequest, RefusesEveryCall) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // `body` is a text that itself holds JSON, so its inner quotes stay escaped in the outer object
  // and are decoded only when the argument is read.
  const std::string finish = R"({"action":"finish","body":"{\"requestId\":\")" + uuid + R"(\"}"})";
  // Readable arguments end in the same code whatever the body, window or page. `second` is never
  // added to the host here, yet it gets that code and not the webview-window error. Only a missing
  // or mistyped argument gives another text, so arguments are checked first.
  struct {
    const char* name;
    std::string args;
    const char* label;
    const char* url;
    std::string failure;
  } cases[] = {
      {"valid finish from the workshop", finish, "main", "velm://localhost/index.html", "VELM_FILE_EXPORT_FAILED"},
      {"valid finish from the origin root", finish, "main", "velm://localhost", "VELM_FILE_EXPORT_FAILED"},
      {"invalid body", R"({"action":"finish","body":"{}"})", "main", "velm://localhost/", "VELM_FILE_EXPORT_FAILED"},
      {"another window", finish, "second", "velm://localhost/", "VELM_FILE_EXPORT_FAILED"},
      {"a foreign page", finish, "main", "https://example.org/", "VELM_FILE_EXPORT_FAILED"},
      {"the own host with a port", finish, "main", "velm://localhost:8080/", "VELM_FILE_EXPORT_FAILED"},
      {"an unreadable address", finish, "main", "", "VELM_FILE_EXPORT_FAILED"},
      {"missing body", R"({"action":"finish"})", "main", "velm://localhost/",
       "invalid args `body` for command `file_export_request`: command file_export_request missing required key body"},
      {"action not a text", R"({"action":1,"body":"{}"})", "main", "velm://localhost/",
       "invalid args `action` for command `file_export_request`: invalid type: number, expected a string"},
  };
  harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure(h.call("file_export_request", c.args, c.label, c.url), c.failure);
  }
}

TEST(DispatchCommand, UnroutedCommandsAnswerTheirAreasRefusal) {
  harness h;
  for (const auto& spec : vc::command_table) {
    // Entries without a code have no such refusal to compare. The others are called with `{}` from
    // `main`, so their code must come back without complaint about missing arguments.
    if (spec.unrouted_code.empty()) continue;
    SCOPED_TRACE(std::string(spec.name));
    expect_failure(h.call(std::string(spec.name)), std::string(spec.unrouted_code));
  }
}

TEST(DispatchCommand, RoutedTasksRunOffTheMainThreadAndInlineOnesAtOnce) {
  harness h;
  const auto main_thread = std::this_thread::get_id();
  std::promise<std::thread::id> task_thread;
  ASSERT_TRUE(h.dispatcher.route("copy_choose", vc::task_handler([&](vc::command_call c) {
    // Stored before answering: once `call` returns, the id is already there and `get()` below does
    // not wait. The captured promise also outlives its use, because `call` waits for the answer.
    task_thread.set_value(std::this_thread::get_id());
    c.respond(vc::answer::value(R"({"kind":"native-directory"})"));
  })));
  auto answered = h.call("copy_choose");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->text, R"({"kind":"native-directory"})");
  EXPECT_NE(task_thread.get_future().get(), main_thread);

  bool answered_inline = false;
  // Inline handlers borrow the host and the call, which works because they finish before the
  // dispatcher returns. A task handler runs later, so it receives the call by value and no host.
  ASSERT_TRUE(h.dispatcher.route("copy_cancel", vc::inline_handler([&](vc::command_host&, vc::command_call& c) {
    c.respond(vc::answer::null());
    answered_inline = true;
  })));
  // Dispatched directly, since `h.call` waits for the answer and would hide one that came late.
  // The flag can be a plain bool because no other thread should touch it.
  vc::command_call c{"copy_cancel", "{}", "main", "velm://localhost/", [](vc::answer) {}};
  EXPECT_TRUE(h.dispatcher.dispatch_command(h.host, c));
  EXPECT_TRUE(answered_inline) << "inline commands answer before the dispatcher returns";
}

TEST(DispatchCommand, RoutesOnlyPluggableNamesInTheirMode) {
  harness h;
  // These handlers never answer, which is fine here: `route` only installs them and no call is
  // dispatched.
  const auto task = vc::task_handler([](vc::command_call) {});
  const auto now = vc::inline_handler([](vc::command_host&, vc::command_call&) {});
  EXPECT_FALSE(h.dispatcher.route("unknown", task));
  EXPECT_FALSE(h.dispatcher.route("copy_write", now)) << "a task command cannot run inline";
  EXPECT_FALSE(h.dispatcher.route("velm_recovery_reader", task)) << "an inline command cannot become a task";
  EXPECT_FALSE(h.dispatcher.route("finish_close", now)) << "the host's own commands stay";
  EXPECT_FALSE(h.dispatcher.route("file_export_request", task));
  // The same name was refused above with a task handler, so it was the mode that failed, and the
  // refused attempt did not block a proper one.
  EXPECT_TRUE(h.dispatcher.route("velm_recovery_reader", now));
  EXPECT_TRUE(h.dispatcher.route("assistance_request", task));
}

}  // namespace

namespace {

TEST(DispatchCommand, AHandlerThatThrowsStillAnswersItsCall) {
  harness h;
  // An exception leaving a worker thread would end the process, so the dispatcher has to catch it
  // and answer in the handler's place.
  ASSERT_TRUE(h.dispatcher.route("assistance_cancel", vc::task_handler([](vc::command_call) {
    throw std::runtime_error("the helper went away");
  })));
  ASSERT_TRUE(h.dispatcher.route("velm_recovery_reader", vc::inline_handler([](vc::command_host&, vc::command_call&) {
    // Not derived from std::exception, so a handler for that type alone would miss it.
    throw 42;
  })));
  // An answer given before the throw is the one the page gets; nothing is answered twice.
  ASSERT_TRUE(h.dispatcher.route("copy_write", vc::task_handler([](vc::command_call c) {
    // The call belongs to the handler and is destroyed by the throw; the dispatcher must know by
    // other means that it was answered, since a second answer would set the promise twice.
    c.respond(vc::answer::value("true"));
    throw std::runtime_error("after the answer");
  })));
  // The page gets the command's own code, and the exception's text stays out of the answer.
  expect_failure(h.call("assistance_cancel"), "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  expect_failure(h.call("velm_recovery_reader"), "VELM_RECOVERY_READER_UNAVAILABLE");
  auto answered = h.call("copy_write");
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->ok);
  EXPECT_EQ(answered->text, "true");
}

TEST(CommandArguments, ABodyThatBeginsWithAByteOrderMarkIsRefused) {
  harness h;
  // The three bytes are the UTF-8 byte order mark. What follows is valid, so the mark alone causes
  // the refusal.
  expect_failure(h.call("writing_fullscreen", "\xEF\xBB\xBF{\"leave\":true}"),
                 "invalid args for command `writing_fullscreen`: expected an object");
  // Leading white space is allowed by JSON, which shows that the reader does not simply insist on
  // a brace as the first byte.
  expect_null(h.call("writing_fullscreen", " {\"leave\":true}"));
}

}  // namespace
