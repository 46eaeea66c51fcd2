/*
 * Runs one HTTP exchange on libcurl's multi interface, so that a cancel can interrupt the wait.
 * The header callback judges the final reply's status, type and declared length before a body byte
 * is taken, and the body callback holds what really arrives to the cap. Both share one `transfer`
 * with perform_exchange and note there why they stopped. Stopping makes curl report an error of
 * its own, so the noted reason must be looked at before curl's result code.
 */
#include "assistance/host_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "assistance/utf8.hpp"

namespace velm::assistance {
namespace {

// A function-local static is initialised once even when several request threads arrive together.
void init_curl_once() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

struct transfer {
  std::size_t cap = 0;
  bool headers_done = false;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-cased names
  std::optional<exchange_outcome> stopped;                   // why a callback stopped the transfer
  std::string body;
  CURL* easy = nullptr;
};

// Curl hands over header lines with their line end, so " application/json\r\n" becomes
// "application/json"; a value of blanks alone becomes empty.
std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

// Two Content-Type headers are refused even when they agree. The value is compared letter for
// letter, so "application/json; charset=utf-8", with its space, does not pass.
bool is_json_type(const transfer& t) {
  int found = 0;
  bool exact = false;
  for (const auto& [name, value] : t.headers) {
    if (name != "content-type") continue;
    ++found;
    exact = value == "application/json" || value == "application/json;charset=utf-8";
  }
  return found == 1 && exact;
}

/// A Content-Length of well-formed decimal digits above `cap`.
bool declares_more_than(const transfer& t, std::size_t cap) {
  for (const auto& [name, value] : t.headers) {
    if (name != "content-length" || value.empty()) continue;
    if (!std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
    // Lengths are compared as text, so a huge one cannot overflow an integer. With a cap of 1000,
    // "0999" is cut to "999" and is shorter, hence within it; "1001" has equal length and sorts
    // higher, hence above it.
    const auto digits = value.find_first_not_of('0') == std::string::npos ? std::string("0") : value.substr(value.find_first_not_of('0'));
    const auto limit = std::to_string(cap);
    if (digits.size() != limit.size() ? digits.size() > limit.size() : digits > limit) return true;
  }
  return false;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<transfer*>(user);
  const std::string_view line(data, size * count);
  // A status line opens a new header block. Clearing here keeps the headers of an interim reply
  // from being counted with those of the final one.
  if (line.rfind("HTTP/", 0) == 0) {
    t.headers.clear();
    return line.size();
  }
  if (line != "\r\n" && line != "\n") {
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      // Header names are case-insensitive in HTTP; the checks above compare them in lower case.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      t.headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
    }
    return line.size();
  }
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return line.size();  // an interim reply; the real one follows
  t.status = status;
  t.headers_done = true;
  // Only a 2xx body is read, and only one of the agreed type and size.
  if (status > 299 || t.cap == 0) {
    // The status alone is the answer here, so the body stays empty. Returning 0 for a non-empty
    // line makes curl abort the transfer.
    t.stopped = exchange_outcome::replied;
    return 0;
  }
  if (!is_json_type(t)) {
    t.stopped = exchange_outcome::wrong_type;
    return 0;
  }
  if (declares_more_than(t, t.cap)) {
    t.stopped = exchange_outcome::refused_body;
    return 0;
  }
  // A declared length within the cap: one allocation for the body, with room for the escapes of
  // the answer written in place (a lie costs no more than the cap).
  for (const auto& [name, value] : t.headers) {
    // At most nine digits keeps the number within std::stoul's range. A declared 800 reserves 800
    // + 100 + 256 = 1156 bytes.
    if (name == "content-length" && !value.empty() && value.size() <= 9 &&
        std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
      t.body.reserve(std::stoul(value) + std::stoul(value) / 8 + 256);
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<transfer*>(user);
  const std::size_t n = size * count;
  // The body never exceeds the cap, so the subtraction cannot wrap. With a cap of 100 and 90 bytes
  // held, a chunk of 10 is taken and one of 11 is refused whole.
  if (n > t.cap - t.body.size()) {
    t.stopped = exchange_outcome::refused_body;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

struct easy_deleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct multi_deleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct list_deleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

exchange_reply perform_exchange(const HostHttpClient& client, const host_exchange& exchange, CancelSignal& signal) {
  init_curl_once();
  exchange_reply reply;
  std::unique_ptr<CURL, easy_deleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, multi_deleter> multi(curl_multi_init());
  // A fresh reply already says transport_error, which is what each bare `return reply` below
  // reports.
  if (!easy || !multi) return reply;
  transfer t;
  t.cap = exchange.cap;
  t.easy = easy.get();

  std::unique_ptr<curl_slist, list_deleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // Append returns the head of the same list, so ownership is released first; a plain reset
    // would free the list just extended.
    if (next) (void)headers.release();
    headers.reset(next);
  };
  for (const auto& [name, value] : exchange.headers) add_header(name + ": " + value);
  add_header("Expect:");  // no 100-continue round trip

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, exchange.url.c_str());
  // Redirect following stays off, curl's default, so a 3xx comes back as a reply with its status.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  // Straight to loopback: no configured proxy and none from the environment.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  // Keeps curl from using signals for time-outs, which do not mix with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(client.total_timeout.count()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (exchange.method == "POST") {
    // Curl does not copy POSTFIELDS, so the bytes must outlive the transfer; the static serves a
    // POST without a body. The explicit size lets a body contain NUL bytes.
    static const std::string no_body;
    const std::string& body = exchange.body ? *exchange.body : no_body;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_multi_add_handle(multi.get(), e);

  CURLcode done = CURLE_OK;
  bool finished = false;
  {
    // A cancel wakes the poll below at once.
    CancelSignal::waker wake(signal, [m = multi.get()] { curl_multi_wakeup(m); });
    // The waker lives only in this block and is gone before the multi handle it captures is
    // cleaned up.
    while (!finished) {
      if (signal.cancelled()) break;
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
          done = message->data.result;
          finished = true;
        }
      }
      // Sleeps until there is socket activity, a wakeup or one second has passed, then the cancel
      // flag is read again.
      if (!finished && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    }
  }
  curl_multi_remove_handle(multi.get(), e);

  // A cancel wins even over a reply that arrived complete.
  if (signal.cancelled()) {
    reply.outcome = exchange_outcome::cancelled;
    return reply;
  }
  if (!finished) return reply;
  reply.status = t.status;
  // A callback's stop also shows in `done` as a write error, which the next test would take for a
  // cut body.
  if (t.stopped) {
    reply.outcome = *t.stopped;
    return reply;
  }
  if (done != CURLE_OK) {
    // Cut once a 2xx body had started: a read error of the body, not of the transport.
    const bool body_cut = done != CURLE_OPERATION_TIMEDOUT && t.headers_done && t.status >= 200 && t.status <= 299;
    reply.outcome = body_cut ? exchange_outcome::refused_body : exchange_outcome::transport_error;
    return reply;
  }
  if (!t.headers_done) return reply;
  // Checked on the whole body, since one character may be split between two chunks.
  if (t.status >= 200 && t.status <= 299 && t.cap > 0 && !is_utf8(t.body)) {
    reply.outcome = exchange_outcome::refused_body;
    return reply;
  }
  reply.outcome = exchange_outcome::replied;
  reply.body = std::move(t.body);
  return reply;
}

}  // namespace velm::assistance
