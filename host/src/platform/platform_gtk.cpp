// GTK 3 + WebKitGTK 4.1 backend of the desktop platform.
#include "platform/platform.hpp"
#include "platform/downloads_gtk.hpp"
#include "platform/profile_claim.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace velm::platform {

namespace {

// ---------------------------------------------------------------------------------------------
// GObject ownership.

template <class T>
struct gobject_ptr {
  T* ptr = nullptr;
  gobject_ptr() = default;
  // Takes over a reference the caller already owns and adds none, so functions that return a new
  // object go straight in. A borrowed object needs ref_object first, or the destructor would drop
  // a reference that belongs to someone else.
  explicit gobject_ptr(T* adopted) : ptr(adopted) {}
  gobject_ptr(const gobject_ptr&) = delete;
  gobject_ptr& operator=(const gobject_ptr&) = delete;
  gobject_ptr(gobject_ptr&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  // The held object is released before the other pointer is taken. The self check matters: without
  // it, assigning an object to itself would release the reference and then keep nothing.
  gobject_ptr& operator=(gobject_ptr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr = std::exchange(other.ptr, nullptr);
    }
    return *this;
  }
  ~gobject_ptr() { reset(); }
  void reset() {
    // The member is cleared before the unref, so code that runs while the object is being
    // finalized finds this holder already empty, and a second reset does nothing.
    if (ptr) g_object_unref(std::exchange(ptr, nullptr));
  }
  T* get() const { return ptr; }
};

// For getters that lend an object, such as jsc_value_get_context: the extra reference taken here
// is the one the holder gives back. The object must not be null.
template <class T>
gobject_ptr<T> ref_object(T* object) {
  return gobject_ptr<T>(static_cast<T*>(g_object_ref(object)));
}

// Owns a string that GLib allocated and that must go back through g_free rather than delete. Null
// is allowed: str() then gives an empty string, and callers that must tell null from empty look at
// text itself.
struct gfree_string {
  char* text;
  explicit gfree_string(char* adopted) : text(adopted) {}
  gfree_string(const gfree_string&) = delete;
  gfree_string& operator=(const gfree_string&) = delete;
  ~gfree_string() { g_free(text); }
  std::string str() const { return text ? std::string(text) : std::string(); }
};

// Pass the address of error to one GLib call per holder: GLib expects the slot to be null on
// entry. The destructor frees whatever the call stored there.
struct gerror_holder {
  GError* error = nullptr;
  gerror_holder() = default;
  gerror_holder(const gerror_holder&) = delete;
  gerror_holder& operator=(const gerror_holder&) = delete;
  ~gerror_holder() {
    if (error) g_error_free(error);
  }
  // Works without an error too, so a failure path can use it without checking whether GLib filled
  // the slot.
  std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

// ---------------------------------------------------------------------------------------------
// Closures handed to GLib always travel with their deleter.

using task = std::function<void()>;

// C++ exceptions must not unwind through GLib's C frames, so they end here as a line on stderr.
// Returning G_SOURCE_REMOVE makes GLib destroy the source, which in turn calls delete_task on the
// same pointer; the function must therefore not free it itself.
gboolean run_task_once(gpointer data) {
  auto* fn = static_cast<task*>(data);
  try {
    (*fn)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velm: main-thread task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "velm: main-thread task failed\n");
  }
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, whether or not the task has run, so the closure
// and what it captured are freed exactly once in both cases.
void delete_task(gpointer data) { delete static_cast<task*>(data); }

// Guards main_thread_id: app::create writes the id first and then sets this flag with release
// order, so a thread that reads true with acquire order also sees the finished id.
std::atomic<bool> main_thread_known{false};
// Set at the very end of a successful app::create and cleared by the destructor. The free
// functions that look up windows by label read it inside tasks on the main thread.
app* the_app = nullptr;  // one application per process
std::thread::id main_thread_id;

// Touches only the letters A to Z, so the result does not depend on the locale and bytes of UTF-8
// sequences pass through unchanged.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Adds one slash only where the base lacks it: "/a" and "b" give "/a/b", and so do "/a/" and "b".
// An empty base gets no slash, so the result stays relative.
std::string join_path(const char* base, std::string_view leaf) {
  std::string path(base);
  if (!path.empty() && path.back() != '/') path += '/';
  path += leaf;
  return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Threads.

void post_to_main(std::function<void()> fn) {
  if (!fn) return;
  // Always a source of the default context, never g_main_context_invoke: that runs the task on the
  // calling thread whenever no thread holds the context (before the loop starts).
  GSource* source = g_idle_source_new();
  // An idle source starts at a lower priority than input and timeouts. Raising it to the default
  // keeps posted work, bridge answers among it, from waiting until the loop has nothing else to
  // do.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task_once, new task(std::move(fn)), delete_task);
  g_source_attach(source, nullptr);
  // The context took its own reference when the source was attached. Dropping the local one leaves
  // the source to be freed once it has run.
  g_source_unref(source);
}

void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (!fn) return;
  // A negative delay becomes 0, since the cast to an unsigned type would turn it into a very long
  // wait. The delay is a minimum: the task runs when the loop next gets to it after that time.
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
  g_source_set_callback(source, run_task_once, new task(std::move(fn)), delete_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

// Answers false for every thread until app::create has recorded its caller. Code that branches on
// it, such as bridge_reply::resolve, then posts its work instead of running it in place.
bool on_main_thread() {
  return main_thread_known.load(std::memory_order_acquire) && std::this_thread::get_id() == main_thread_id;
}

namespace {
// Shared between the waiting caller and the new thread without a lock: the thread writes failure
// before it ends, and the caller reads it after the join.
struct thread_body {
  std::function<void()> body;
  std::exception_ptr failure;
};

// An exception that left a thread's start function would end the process, so it is stored here and
// thrown again by run_on_thread_with_stack on the calling thread.
void* thread_trampoline(void* data) {
  auto* state = static_cast<thread_body*>(data);
  try {
    state->body();
  } catch (...) {
    state->failure = std::current_exception();
  }
  return nullptr;
}
}  // namespace

// Runs body on a new thread with a stack of the given size and blocks until it ends. A failure
// status means that body never ran; an exception from body is rethrown to the caller, so both
// outcomes must be handled.
status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return status::failure(std::strerror(code));
  struct attr_guard {
    pthread_attr_t* a;
    ~attr_guard() { pthread_attr_destroy(a); }
  } guard{&attributes};
  // The system refuses sizes below its minimum for a thread, and some systems also refuse odd
  // sizes. The guard above releases the attributes on this and every later return.
  if (int code = pthread_attr_setstacksize(&attributes, stack_bytes); code != 0) {
    return status::failure(std::strerror(code));
  }
  // This can live on the caller's stack because the join below keeps the function from returning
  // while the new thread still uses it.
  thread_body state{std::move(body), nullptr};
  pthread_t thread;
  if (int code = pthread_create(&thread, &attributes, thread_trampoline, &state); code != 0) {
    return status::failure(std::strerror(code));
  }
  pthread_join(thread, nullptr);
  if (state.failure) std::rethrow_exception(state.failure);
  return status::success();
}

// ---------------------------------------------------------------------------------------------
// Folders and the opener.

std::optional<std::string> app_folder(folder kind) {
  const char* base = nullptr;
  switch (kind) {
    case folder::config: base = g_get_user_config_dir(); break;
    case folder::data: base = g_get_user_data_dir(); break;
    case folder::cache: base = g_get_user_cache_dir(); break;
  }
  // An unset or relative base is refused, since a relative one would make the data location depend
  // on the directory the program was started from.
  if (!base || !*base || base[0] != '/') return std::nullopt;
  return join_path(base, app_identifier);
}

// The folder of the running executable, read from the link the kernel keeps, so it does not depend
// on the working directory or on how the program was called. "/opt/x/bin/app" gives "/opt/x/bin".
std::optional<std::string> resource_folder() {
  std::string buffer(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink writes no terminator and cuts a long path without an error. A result that fills all
  // 4096 bytes may have been cut, so it counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(length));
  auto slash = buffer.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // An executable directly under the root has its last slash at 0, where substr would give an
  // empty string instead of "/".
  return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

status open_url(std::string_view url) {
  // The opener is for web pages: a file: or other local scheme would hand the page's text to some
  // local program.
  std::string text(url);
  std::string scheme = lower_ascii(text.substr(0, text.find(':')));
  if (text.find(':') == std::string::npos || (scheme != "https" && scheme != "http")) {
    return status::failure("only http and https URLs can be opened");
  }
  gerror_holder error;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error.error)) {
    return status::failure(error.message());
  }
  return status::success();
}

// ---------------------------------------------------------------------------------------------
// The bridge reply.

namespace {
// The page script reads the same name as handlers.velm, and on_destroy unregisters under it. The
// three must change together, or the script finds no handler and defines no invoke function.
constexpr const char* bridge_handler_name = "velm";

// Defines the page's one invoke function. Captured at document start, so later page scripts cannot
// swap what it calls. WebKit rejects native error replies with an Error; the page gets the bare text.
constexpr const char* bridge_script = R"JS((() => {
  const handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  const handler = handlers && handlers.velm;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const then = Promise.prototype.then;
  const reject = Promise.reject.bind(Promise);
  const bare = (e) => (e !== null && typeof e === 'object' && typeof e.message === 'string' ? e.message : String(e));
  const invoke = function (command, args) {
    if (typeof command !== 'string') return reject('Invalid command call');
    let sent;
    try {
      sent = post({ c: command, a: args === undefined ? '{}' : stringify(args) });
    } catch (e) {
      return reject(bare(e));
    }
    return then.call(sent, undefined, (e) => { throw bare(e); });
  };
  Object.defineProperty(globalThis, '__VELM_INVOKE__', { value: invoke, writable: false, configurable: false });
})();)JS";
}  // namespace

// One pending call from the page. It is shared so that a reply can travel inside a std::function,
// which has to be copyable, while bridge_reply itself stays move-only.
struct bridge_reply::state {
  WebKitScriptMessageReply* reply = nullptr;  // boxed and ref-counted, not a GObject
  // The JavaScript context the message came from. Answers are built as values in it, so it is kept
  // alive until the call is answered.
  gobject_ptr<JSCContext> context;
  std::string command;
  bool answered = false;

  ~state() {
    // Always released on the main thread (see bridge_reply's destructor).
    if (!answered && reply) answer_error("Command " + command + " was not answered");
    if (reply) webkit_script_message_reply_unref(reply);
  }

  void answer_value(const std::string& json) {
    if (answered || !reply) return;
    // Marked before the JSON is parsed: if parsing fails, the error message sent below is the one
    // answer, and the destructor must not send another.
    answered = true;
    JSCValue* value = jsc_value_new_from_json(context.get(), json.c_str());
    // Text that is not valid JSON leaves an exception in the context. It is cleared because the
    // context outlives this call, and a later answer would otherwise read the old exception as its
    // own failure.
    JSCException* exception = jsc_context_get_exception(context.get());
    if (exception) jsc_context_clear_exception(context.get());
    if (!value || exception) {
      if (value) g_object_unref(value);
      webkit_script_message_reply_return_error_message(reply, "Invalid command answer");
      return;
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  void answer_error(const std::string& text) {
    if (answered || !reply) return;
    answered = true;
    webkit_script_message_reply_return_error_message(reply, text.c_str());
  }
};

bridge_reply::bridge_reply(std::shared_ptr<state> s) : state_(std::move(s)) {}
bridge_reply::bridge_reply(bridge_reply&& other) noexcept : state_(std::move(other.state_)) {}
bridge_reply& bridge_reply::operator=(bridge_reply&& other) noexcept {
  if (this != &other) {
    // The old state moves into a temporary whose destructor runs at the end of this block. A call
    // that was still open is thus rejected and released by the same rules as in the destructor, on
    // the main thread.
    bridge_reply dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

bridge_reply::~bridge_reply() {
  if (!state_) return;
  // On the main thread nothing needs doing here: the member's own destruction drops the state,
  // which rejects the call if it is still unanswered.
  if (!on_main_thread()) {
    // WebKit objects are released on the main thread only.
    post_to_main([s = std::move(state_)]() mutable { s.reset(); });
  }
}

void bridge_reply::resolve(std::string json) {
  // Taking the state out makes the reply single-use: a second resolve or reject finds it empty and
  // returns, and pending() is false from now on, even while the answer is still queued for the
  // main thread.
  auto s = std::move(state_);
  if (!s) return;
  if (on_main_thread()) {
    s->answer_value(json);
  } else {
    post_to_main([s = std::move(s), json = std::move(json)]() mutable {
      s->answer_value(json);
      // Dropped inside the task, so the last reference goes away on the main thread, where the
      // WebKit reply has to be released.
      s.reset();
    });
  }
}

void bridge_reply::reject(std::string text) {
  auto s = std::move(state_);
  if (!s) return;
  if (on_main_thread()) {
    s->answer_error(text);
  } else {
    post_to_main([s = std::move(s), text = std::move(text)]() mutable {
      s->answer_error(text);
      s.reset();
    });
  }
}

// False for a reply that was moved away as well as for an answered one. on_script_message relies
// on this to tell whether a handler has taken the reply to answer later.
bool bridge_reply::pending() const { return state_ && !state_->answered; }

// ---------------------------------------------------------------------------------------------
// Application and windows.

struct app::impl {
  app* owner = nullptr;
  app_options options;
  gobject_ptr<WebKitWebsiteDataManager> data_manager;
  gobject_ptr<WebKitWebContext> context;
  // Closed windows stay in this list until the application is destroyed. Signal handlers and
  // callers hold raw pointers to them, so code that walks the list checks alive() instead of
  // expecting closed windows to be gone.
  std::vector<std::unique_ptr<window>> windows;
  bool loop_running = false;
  // Set when the last living window is gone. It also covers windows that close before the loop
  // starts: run() then skips gtk_main, which nothing would end.
  bool quit_requested = false;

  // Guards registry alone, so manage_any and state_any may be called from several threads. It is
  // mutable because state_any is const. The window list has no lock and belongs to the main
  // thread.
  mutable std::mutex registry_lock;
  std::unordered_map<std::type_index, std::shared_ptr<void>> registry;

  void window_gone();
};

struct window::impl {
  app::impl* owner = nullptr;
  window* self = nullptr;
  window_options options;
  GtkWidget* gtk_window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* web_view = nullptr;  // child of gtk_window
  gobject_ptr<WebKitUserContentManager> content;
  gulong message_handler = 0;
  // True from the end of the widget setup in create_window until on_destroy. The two widget
  // pointers may be used only while it is true, so the public methods test it first.
  bool alive = false;
  // Holds the last wish or the last state reported by the window system, whichever came later.
  // set_fullscreen and on_window_state both write it.
  bool fullscreen_requested = false;
};

namespace {

// --- own-origin scheme server -----------------------------------------------------------------

void finish_with(WebKitURISchemeRequest* request, asset_answer answer) {
  // The body moves to the heap and GBytes points straight into it, so large files are not copied.
  // The free function deletes the string when the last reader of the bytes lets go, which may be
  // long after this function returns.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  gobject_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  gobject_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  // Setting the header map replaces every header, the content type included: it must be in here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  // The webview takes the type from this call only; without it, it guesses from the file name
  // through the desktop's MIME database, and where that is missing (XDG_DATA_DIRS without it)
  // every answer is application/octet-stream: no page shows and no script runs.
  for (const auto& [name, value] : answer.headers) {
    // Header names are case-insensitive, so "content-type" counts too. The first match wins; an
    // answer without this header leaves the type to the webview's guess.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
      break;
    }
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The no-store header keeps the webview from remembering that a path was absent, so a later
// request for it asks again.
asset_answer not_found() {
  return {404, {{"Content-Type", "text/plain;charset=utf-8"}, {"Cache-Control", "no-store"}}, "Not found"};
}

// Answers each request for the application's own scheme from the assets function. A URL outside
// the own origin gets the same 404 as an unknown page, as does any request when no assets function
// was given.
void serve_own_origin(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<app::impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !is_own_origin_url(uri) || !state->options.assets) {
    finish_with(request, not_found());
    return;
  }
  std::string request_path = (path && *path) ? path : "/";
  try {
    // The asset function runs before finish_with is entered. If it throws, the request has not
    // been answered yet, so the catch below can still finish it with status 500.
    finish_with(request, state->options.assets(request_path));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velm: serving %s failed: %s\n", request_path.c_str(), e.what());
    finish_with(request, {500, {{"Content-Type", "text/plain;charset=utf-8"}}, "Internal error"});
  }
}

// --- bridge -----------------------------------------------------------------------------------

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  // Nothing is converted: a message that is no object, an absent property or one that is a number
  // yields nothing, so the caller can refuse the call instead of working with a text such as
  // "undefined".
  if (!jsc_value_is_object(object)) return std::nullopt;
  gobject_ptr<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!value.get() || !jsc_value_is_string(value.get())) return std::nullopt;
  // As bytes: a NUL inside a command name must not cut it short into another name.
  GBytes* bytes = jsc_value_to_string_as_bytes(value.get());
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return text;
}

// Turns a page message into a bridge_call and hands it to the command function. It returns TRUE on
// all paths, which tells WebKit that the reply is taken care of, now or later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<window::impl*>(data);
  auto s = std::make_shared<bridge_reply::state>();
  // The signal only lends the reply. The extra reference lets a command answer long after this
  // handler has returned; the state's destructor gives it back.
  s->reply = webkit_script_message_reply_ref(reply);
  s->context = ref_object(jsc_value_get_context(message));
  auto command = string_property(message, "c");
  auto args = string_property(message, "a");
  s->command = command.value_or("");
  // From here on the call cannot be lost: whichever path drops this object without an answer
  // rejects the page's promise through the state's destructor.
  bridge_reply answer(std::move(s));
  // No command name holds a NUL; refusing it here keeps it from reaching a C string cut short.
  if (!command || !args || command->find('\0') != std::string::npos) {
    answer.reject("Invalid command call");
    return TRUE;
  }
  const char* uri = w->web_view ? webkit_web_view_get_uri(w->web_view) : nullptr;
  // The label comes from the window's options and the address from the web view, not from the
  // message, so the page cannot name another window as the source of its call.
  bridge_call call{*command, *args, w->options.label, uri ? uri : "", std::move(answer)};
  bool handled = false;
  if (w->owner->options.commands) {
    try {
      // The function may answer at once or move call.reply out and answer later. Returning true
      // without doing either also ends the call: the reply is destroyed with call and rejects as
      // unanswered.
      handled = w->owner->options.commands(*w->owner->owner, call);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velm: command %s failed: %s\n", call.command.c_str(), e.what());
      // The handler may have answered, or moved the reply elsewhere, before it threw. Only a reply
      // that is still here is rejected; the page gets a short text, while the exception's details
      // stay on stderr.
      if (call.reply.pending()) call.reply.reject("Command " + call.command + " failed");
      return TRUE;
    }
  }
  if (!handled && call.reply.pending()) call.reply.reject("Command " + call.command + " not found");
  return TRUE;
}

// --- guards -----------------------------------------------------------------------------------

navigation_request parse_navigation(const char* uri) {
  navigation_request request;
  request.url = uri ? uri : "";
  GUri* parsed = g_uri_parse(request.url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return request;  // no scheme, no host: every guard refuses it
  request.scheme = lower_ascii(g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "");
  const char* host = g_uri_get_host(parsed);
  if (host && *host) request.host = host;
  g_uri_unref(parsed);
  return request;
}

// Decides each navigation in a fixed order: own blob links become downloads, then the window's
// guard is asked, and without a guard the page loads. Each path settles the decision before
// returning TRUE, since WebKit then does nothing more with it.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<window::impl*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // new windows: see on_create
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view text = uri ? uri : "";
  // An own-origin blob: URL is a file the page hands to the user: always a download, never a page.
  if (text.substr(0, 5) == "blob:" && is_own_origin_url(text.substr(5))) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (!w->options.on_navigation) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Starts as a refusal, so a guard that throws blocks the navigation instead of letting it
  // through.
  platform::decision answer = platform::decision::refuse;
  try {
    answer = w->options.on_navigation(parse_navigation(uri));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velm: navigation guard failed: %s\n", e.what());
  }
  if (answer == platform::decision::allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Reports the requested address to the window's handler, which may open it elsewhere. The
// handler's answer is ignored because no choice it makes leads to a second web view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<window::impl*>(data);
  if (w->options.on_new_window) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    try {
      (void)w->options.on_new_window(new_window_request{uri ? uri : ""});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velm: new-window guard failed: %s\n", e.what());
    }
  }
  return nullptr;  // no secondary window ever: window.open answers null
}

/// The webview's own menu offers navigation (back, forward, reload: a reload outside the guarded
/// close) and link and media items; only editing and spelling stay. Nothing left: no menu.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  static constexpr WebKitContextMenuAction kept[] = {
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
  };
  // Removing an item changes the menu's own list, so the walk uses a copy of it. The copy holds
  // just the pointers; the items still belong to the menu.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool last_kept_is_separator = true;  // no separator first
  for (GList* at = items; at; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    // A separator stays only after a kept item. Back, separator, Cut, separator, Reload, separator
    // becomes Cut, separator: the first has nothing before it, and the last follows a separator,
    // as Reload is gone. The step after the loop removes the one left at the end.
    const bool keep = separator ? !last_kept_is_separator
                                : std::find(std::begin(kept), std::end(kept), action) != std::end(kept);
    if (keep) {
      last_kept_is_separator = separator;
    } else {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // No separator last either.
  if (GList* last = g_list_last(webkit_context_menu_get_items(menu));
      last && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data))) {
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  }
  // TRUE tells WebKit not to show a menu, which avoids an empty popup when nothing was kept.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// Runs when the user closes the window and also for request_close. FALSE lets GTK go on to destroy
// the window, which leads to on_destroy; TRUE keeps it open. window::destroy does not pass through
// here.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<window::impl*>(data);
  if (!w->options.on_close) return FALSE;
  try {
    return w->options.on_close(*w->self) == close_decision::prevent ? TRUE : FALSE;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velm: close handler failed: %s\n", e.what());
    return TRUE;  // a failing handler must not lose unsaved work
  }
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<window::impl*>(data);
  // State events also arrive for focus or maximizing. Without this test such an event could
  // overwrite a fullscreen wish that the window system has not carried out yet.
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    w->fullscreen_requested = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  return FALSE;
}

// Passes the reason on as a fixed word. "crashed" is the default, so a reason not listed here is
// reported as a crash too.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<window::impl*>(data);
  if (!w->options.on_web_process_terminated) return;
  std::string_view word = "crashed";
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) word = "exceeded-memory-limit";
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) word = "terminated-by-api";
  w->options.on_web_process_terminated(*w->self, word);
}

// The single place where a window stops being alive, whether the user, window::destroy or a
// destructor started it. The window object itself stays in the application's list, so pointers to
// it remain usable.
void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<window::impl*>(data);
  // GTK may emit the signal more than once for one widget. The flag lets the teardown run a single
  // time, since the pointers below are null afterwards.
  if (!w->alive) return;
  w->alive = false;
  // Handlers go before the widgets do.
  if (w->web_view) g_signal_handlers_disconnect_by_data(w->web_view, w);
  if (w->content.get()) {
    if (w->message_handler) g_signal_handler_disconnect(w->content.get(), w->message_handler);
    w->message_handler = 0;
    webkit_user_content_manager_unregister_script_message_handler(w->content.get(), bridge_handler_name);
  }
  // The impl may be freed while GTK still finishes with the widget. With the handlers gone, no
  // later signal can reach it through the data pointer.
  g_signal_handlers_disconnect_by_data(w->gtk_window, w);
  w->web_view = nullptr;
  w->gtk_window = nullptr;
  // Comes last, because window_gone looks at the alive flags of all windows and may end the main
  // loop.
  w->owner->window_gone();
}

// Gives a new reference that the caller must release, or null for empty or undecodable data.
// create_window then goes on without an icon.
GdkPixbuf* pixbuf_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader.get()) return nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // Close stands left of the && on purpose: a loader has to be closed even after a failed write,
  // and with the operands swapped a false ok would skip the call.
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
  if (!ok) return nullptr;
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns the image and is released when this function returns, so the image needs a
  // reference of its own.
  return image ? static_cast<GdkPixbuf*>(g_object_ref(image)) : nullptr;
}

// Lets window options name a page by path. "index.html" and "/index.html" both become the own
// origin plus "/index.html", an empty text becomes the origin plus "/", and a text with "://" is
// used as it is.
std::string absolute_url(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  std::string text(own_origin);
  if (url.empty() || url.front() != '/') text += '/';
  return text + url;
}

// Carries the callback through WebKit's untyped user data. It is allocated when a script starts,
// and the matching finish function takes ownership of it.
struct evaluation {
  std::function<void(script_result)> done;
};

// Runs on the main loop when the script has ended. On success the text is JSON, so the string a
// arrives with its quotes as "a"; on failure it is the error message and ok keeps its default.
void finish_evaluation(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<evaluation> pending(static_cast<evaluation*>(data));
  gerror_holder error;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error.error);
  script_result answer;
  if (!value) {
    answer.text = error.message();
  } else {
    answer.ok = true;
    gfree_string json(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
    // JSON has no form for undefined, and a value that cannot be converted gives a null string.
    // Both are reported as "null", so a successful answer can still be parsed.
    answer.text = json.text ? json.str() : "null";
    g_object_unref(value);
  }
  if (pending->done) pending->done(std::move(answer));
}

// The counterpart of finish_evaluation for evaluate_async. Each start function needs its own
// finish call, so the two cannot share one callback. A promise returned by the function body has
// settled by now, and a rejected one arrives as an error.
void finish_async_call(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<evaluation> pending(static_cast<evaluation*>(data));
  gerror_holder error;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error.error);
  script_result answer;
  if (!value) {
    answer.text = error.message();
  } else {
    answer.ok = true;
    gfree_string json(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
    answer.text = json.text ? json.str() : "null";
    g_object_unref(value);
  }
  if (pending->done) pending->done(std::move(answer));
}

}  // namespace

// Called by on_destroy for each closed window. The loop ends only when no window is alive; the
// flag is set in any case, so run() also knows of it when the loop has not started.
void app::impl::window_gone() {
  for (const auto& w : windows) {
    if (w && w->alive()) return;  // null while the application itself is being torn down
  }
  quit_requested = true;
  if (loop_running && gtk_main_level() > 0) gtk_main_quit();
}

// --- window -----------------------------------------------------------------------------------

window::window(std::unique_ptr<impl> state) : impl_(std::move(state)) { impl_->self = this; }

window::~window() {
  // Destroying the widget runs on_destroy at once, while impl_ still exists. It has to happen in
  // the destructor body, before the members go.
  if (impl_ && impl_->alive && impl_->gtk_window) gtk_widget_destroy(impl_->gtk_window);
}

const std::string& window::label() const { return impl_->options.label; }

// Empty both for a closed window and for a view that has no address yet; callers that must tell
// the two apart check alive().
std::string window::url() const {
  if (!impl_->alive || !impl_->web_view) return {};
  const char* uri = webkit_web_view_get_uri(impl_->web_view);
  return uri ? uri : "";
}

bool window::alive() const { return impl_->alive; }

// Closes without asking on_close, unlike request_close. When it returns, on_destroy has already
// run, and if this was the last window the main loop has been told to quit.
status window::destroy() {
  if (!impl_->alive) return status::failure("window not found");
  gtk_widget_destroy(impl_->gtk_window);
  return status::success();
}

void window::present() {
  if (impl_->alive) gtk_window_present(GTK_WINDOW(impl_->gtk_window));
}

bool window::web_process_responsive() const {
  return impl_->alive && webkit_web_view_get_is_web_process_responsive(impl_->web_view);
}

// Acts like a click on the window's close button: on_delete_event is asked first, so the window
// may stay open.
void window::request_close() {
  if (impl_->alive) gtk_window_close(GTK_WINDOW(impl_->gtk_window));
}

status window::set_fullscreen(bool on) {
  if (!impl_->alive) return status::failure("window not found");
  // Stored at once because the window system changes the state later. fullscreen() thus answers
  // with the wish right after this call, and on_window_state replaces it with the real state when
  // that is reported.
  impl_->fullscreen_requested = on;
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(impl_->gtk_window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(impl_->gtk_window));
  }
  return status::success();
}

std::optional<bool> window::fullscreen() const {
  if (!impl_->alive) return std::nullopt;
  return impl_->fullscreen_requested;
}

void window::evaluate_script(std::string script, std::function<void(script_result)> done) {
  if (!impl_->alive) {
    // For a closed window the callback runs before this method returns; otherwise it runs later
    // from the main loop. Callers must cope with both orders.
    if (done) done({false, "window not found"});
    return;
  }
  webkit_web_view_evaluate_javascript(impl_->web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, finish_evaluation, new evaluation{std::move(done)});
}

// The text is the body of an async function, so it may use await and hands back its result with
// return, whereas evaluate_script yields the value of the last expression.
void window::evaluate_async(std::string function_body, std::function<void(script_result)> done) {
  if (!impl_->alive) {
    if (done) done({false, "window not found"});
    return;
  }
  webkit_web_view_call_async_javascript_function(impl_->web_view, function_body.c_str(),
                                                 static_cast<gssize>(function_body.size()), nullptr, nullptr, nullptr,
                                                 nullptr, finish_async_call, new evaluation{std::move(done)});
}

void window::pick_folder(std::function<void(std::optional<std::string>)> done) {
  // Wraps the callback so that an empty one is accepted, and the paths below need no check of
  // their own.
  auto finish = [done = std::move(done)](std::optional<std::string> path) {
    if (done) done(std::move(path));
  };
  if (!impl_->alive) {
    finish(std::nullopt);
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("VELM", GTK_WINDOW(impl_->gtk_window),
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  using callback = std::function<void(std::optional<std::string>)>;
  // Handed to the signal connection, whose destroy function deletes it when the dialog goes away,
  // answered or not.
  auto* pending = new callback(std::move(finish));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto* fn = static_cast<callback*>(data);
        std::optional<std::string> path;
        // Cancel and closing the dialog give other response codes and leave path empty, so the
        // callback hears of them as no choice.
        if (response == GTK_RESPONSE_ACCEPT) {
          gfree_string file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
          if (file.text) path = file.str();
        }
        // Moved out first, because the unref below can free the function object that fn points to.
        // The user's callback then runs from a local copy, after the dialog is gone.
        auto answer = std::move(*fn);
        *fn = nullptr;
        g_object_unref(native);  // drops the dialog and, with it, this handler's data
        if (answer) answer(std::move(path));
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<callback*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void window::show_message(const std::string& title, const std::string& text) {
  // A message can still be shown after its window has closed; it then simply has no parent.
  GtkWindow* parent = impl_->alive ? GTK_WINDOW(impl_->gtk_window) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // No code waits for the answer. The dialog is passed as the first argument of the signal, so
  // connecting gtk_widget_destroy directly makes any response close it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Callable from any thread. The task is posted even from the main thread, so done is not called
// before this function returns.
void pick_folder_for(std::string label, std::function<void(std::optional<std::string>)> done) {
  post_to_main([label = std::move(label), done = std::move(done)]() mutable {
    // The picker is shown over the window the request came from; without one there is no owner.
    window* owner = the_app ? the_app->find_window(label) : nullptr;
    if (!owner || !owner->alive()) return done(std::nullopt);
    owner->pick_folder(std::move(done));
  });
}

// For worker threads that need the answer in line. An empty result covers a cancelled dialog, an
// unknown label and a call from the main thread.
std::optional<std::string> pick_folder_blocking(std::string label) {
  // Waiting here would block the loop that has to show the dialog and deliver the answer, so the
  // main thread is turned away at once.
  if (on_main_thread()) return std::nullopt;
  // A promise can only be moved, while the std::function that receives the answer must be
  // copyable, so it is held through a shared pointer.
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = promise->get_future();
  pick_folder_for(std::move(label), [promise](std::optional<std::string> path) { promise->set_value(std::move(path)); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the loop ended before the user answered
  }
}

// No value means that no living window has this label; an empty text means that the window exists
// but has no address yet.
std::optional<std::string> window_url(std::string label) {
  const auto read = [](const std::string& name) -> std::optional<std::string> {
    window* w = the_app ? the_app->find_window(name) : nullptr;
    if (!w || !w->alive()) return std::nullopt;
    return w->url();
  };
  // Read directly here: posting a task and waiting for it would stop the main thread before it
  // could run that task.
  if (on_main_thread()) return read(label);
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = promise->get_future();
  post_to_main([promise, label = std::move(label), read] { promise->set_value(read(label)); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the loop ended first: the task was dropped unrun
  }
}

// --- app --------------------------------------------------------------------------------------

app::app(std::unique_ptr<impl> state) : impl_(std::move(state)) { impl_->owner = this; }

app::~app() {
  // Windows are reset in place rather than by clear(), because each one's on_destroy calls
  // window_gone, which walks this same list. It then meets null entries, which it skips, instead
  // of a vector in the middle of being emptied.
  for (auto& w : impl_->windows) w.reset();
  downloads::discard_unfinished();
  impl_->windows.clear();
  if (the_app == this) the_app = nullptr;
}

// Must be called on the thread that will run the loop, since that thread is recorded as the main
// one. On failure it returns null with the reason in error and leaves the_app unset, so it may be
// tried again.
std::unique_ptr<app> app::create(app_options options, status& error) {
  if (the_app) {
    error = status::failure("the application exists already");
    return nullptr;
  }
  // Unlike gtk_init, this returns false without a display instead of ending the process, so the
  // caller can report it.
  if (!gtk_init_check(nullptr, nullptr)) {
    error = status::failure("cannot open the display");
    return nullptr;
  }
  // The id must be written before the flag below is set, since other threads read it as soon as
  // they see the flag.
  main_thread_id = std::this_thread::get_id();
  main_thread_known.store(true, std::memory_order_release);

  auto data = app_folder(folder::data);
  auto cache = app_folder(folder::cache);
  if (!data || !cache) {
    error = status::failure("the user data and cache folders are unknown");
    return nullptr;
  }
  auto state = std::make_unique<impl>();
  state->options = std::move(options);
  // A persistent profile: IndexedDB, local storage and stored keys survive a restart.
  state->data_manager = gobject_ptr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
      "base-data-directory", data->c_str(), "base-cache-directory", cache->c_str(), nullptr));
  state->context = gobject_ptr<WebKitWebContext>(
      webkit_web_context_new_with_website_data_manager(state->data_manager.get()));
  WebKitWebContext* context = state->context.get();

  // navigator.language is "C" unless the languages are set.
  std::vector<const char*> languages;
  for (const auto& language : state->options.languages) languages.push_back(language.c_str());
  // WebKit reads the array up to a null entry and gets no count. The pointers lead into the
  // strings in options, which stay put while the array is in use.
  languages.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, languages.data());

  const std::string scheme(own_scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The impl moves into the app without changing its address, so the raw pointers handed to the
  // scheme handler and the callbacks below stay valid until the app is destroyed.
  std::unique_ptr<app> result(new app(std::move(state)));
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_own_origin, result->impl_.get(), nullptr);
  // Files the page hands out (own-origin blob: links) land in the user's download folder.
  app* created = result.get();
  downloads::watch_downloads(context, [created](const std::string& name) {
    if (created->impl_->options.on_download_failed) created->impl_->options.on_download_failed(*created, name);
  });
  // A second program started on this profile shows this one's window instead.
  profile_claim::listen([created] {
    for (const auto& w : created->impl_->windows) {
      if (w && w->alive()) return w->present();
    }
  });
  // Set after all the steps that can fail, so the lookups by label never see a half-built
  // application.
  the_app = result.get();
  error = status::success();
  return result;
}

window* app::create_window(window_options options, status& error) {
  // An empty label is refused with the same message as a taken one. find_window skips closed
  // windows, so a label is free again once its window has closed.
  if (options.label.empty() || find_window(options.label)) {
    error = status::failure("a window labelled \"" + options.label + "\" exists already");
    return nullptr;
  }
  auto state = std::make_unique<window::impl>();
  state->owner = impl_.get();
  state->options = std::move(options);
  window::impl* w = state.get();

  w->content = gobject_ptr<WebKitUserContentManager>(webkit_user_content_manager_new());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(), bridge_handler_name,
                                                                               nullptr)) {
    error = status::failure("the command bridge cannot be registered");
    return nullptr;
  }
  const std::string signal = std::string("script-message-with-reply-received::") + bridge_handler_name;
  w->message_handler = g_signal_connect(w->content.get(), signal.c_str(), G_CALLBACK(on_script_message), w);

  // Scripts go into the top frame only and run before any script of the page; frames embedded in
  // the page do not get them.
  auto add_script = [&](const char* source) {
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content.get(), script);
    webkit_user_script_unref(script);
  };
  // Added ahead of the init scripts so that those can already call the invoke function.
  add_script(bridge_script);
  for (const auto& source : w->options.init_scripts) add_script(source.c_str());

  w->web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context.get(),
                                             "user-content-manager", w->content.get(), nullptr));
  g_signal_connect(w->web_view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->web_view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(w->web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->web_view, "context-menu", G_CALLBACK(on_context_menu), w);

  w->gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->gtk_window), w->options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->gtk_window), w->options.width, w->options.height);
  // One positive value is enough to set the hints; the other then goes in as given, and 0 sets no
  // lower limit in that direction.
  if (w->options.min_width > 0 || w->options.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = w->options.min_width;
    hints.min_height = w->options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->gtk_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (GdkPixbuf* icon = pixbuf_from_png(impl_->options.icon_png)) {
    gtk_window_set_icon(GTK_WINDOW(w->gtk_window), icon);
    // The window keeps its own reference to the icon, so the one from pixbuf_from_png is given
    // back here.
    g_object_unref(icon);
  }
  g_signal_connect(w->gtk_window, "delete-event", G_CALLBACK(on_delete_event), w);
  g_signal_connect(w->gtk_window, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(w->gtk_window, "destroy", G_CALLBACK(on_destroy), w);
  // A new web view starts with a floating reference, which the container takes over. From here on,
  // destroying the window destroys the view as well.
  gtk_container_add(GTK_CONTAINER(w->gtk_window), GTK_WIDGET(w->web_view));
  w->alive = true;

  // Ownership moves into the list, but the window and its impl stay at the same addresses, so w
  // and the pointers given to the signal handlers remain valid even when the vector grows.
  impl_->windows.push_back(std::unique_ptr<window>(new window(std::move(state))));
  window* created = impl_->windows.back().get();
  // Loading starts last: the scripts, the bridge and the navigation guard are in place by now, so
  // they apply to the very first page as well.
  webkit_web_view_load_uri(w->web_view, absolute_url(w->options.url).c_str());
  gtk_widget_show_all(w->gtk_window);
  gtk_widget_grab_focus(GTK_WIDGET(w->web_view));
  error = status::success();
  return created;
}

window* app::find_window(std::string_view label) {
  for (const auto& w : impl_->windows) {
    if (w->alive() && w->label() == label) return w.get();
  }
  return nullptr;
}

// Starts the main loop and returns 0 once the last window has closed. setup runs as the first
// posted work inside the loop, so it can create windows and use everything that needs a running
// loop.
int app::run(std::function<status(app&)> setup) {
  auto* pending_setup = new std::function<void()>([this, setup = std::move(setup)]() {
    status result = status::success();
    try {
      if (setup) result = setup(*this);
    } catch (const std::exception& e) {
      result = status::failure(e.what());
    } catch (...) {
      result = status::failure("unknown exception");
    }
    if (!result) {
      std::fprintf(stderr, "Failed to setup app: %s\n", result.message().c_str());
      std::fflush(stderr);
      // Ends the process at once with code 101, without destructors or exit handlers, which is why
      // stderr is flushed by hand just before.
      std::_Exit(101);
    }
  });
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task_once, pending_setup, delete_task);
  // An end asked for by the system goes through the same road as a close of the window.
  std::vector<guint> signal_sources;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib delivers the signal through the main loop and not in the interrupted code, so the
    // callback may use GTK and allocate memory like any other task.
    signal_sources.push_back(g_unix_signal_add(number, +[](gpointer data) -> gboolean {
      auto* self = static_cast<app*>(data);
      if (self->impl_->options.on_termination_request) {
        self->impl_->options.on_termination_request(*self);
      } else {
        // Closing a window does not remove it from the list, so the loop stays valid while windows
        // are being destroyed. The last one ends the main loop through window_gone.
        for (const auto& w : self->impl_->windows) {
          if (w && w->alive()) (void)w->destroy();
        }
      }
      // Keeps the source installed, so a second signal is handled the same way when
      // on_termination_request left the program running.
      return G_SOURCE_CONTINUE;
    }, this));
  }
  impl_->loop_running = true;
  if (!impl_->quit_requested) gtk_main();
  impl_->loop_running = false;
  // The callbacks hold a pointer to this application, so they are removed before it can be
  // destroyed.
  for (guint source : signal_sources) g_source_remove(source);
  // The page was told its files were saved: those still being written land before the end.
  downloads::settle(std::chrono::seconds(60));
  return 0;
}

// Stores one shared object per type. The first one stays: a second value of the same type is not
// stored, and the method returns false.
bool app::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(impl_->registry_lock);
  return impl_->registry.emplace(type, std::move(value)).second;
}

// The returned pointer shares ownership, so the object stays valid after the lock is released. A
// type that was never registered gives null.
std::shared_ptr<void> app::state_any(std::type_index type) const {
  std::lock_guard lock(impl_->registry_lock);
  auto found = impl_->registry.find(type);
  return found == impl_->registry.end() ? nullptr : found->second;
}

}  // namespace velm::platform
