// Downloads of the webview: destination, failure clean-up and the final move (see downloads.hpp).
#include "platform/downloads_gtk.hpp"

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "platform/downloads.hpp"
#include "platform/platform.hpp"

namespace velm::platform::downloads {

namespace {

constexpr const char* state_key = "velm-download";

struct pending_download;

std::function<void(const std::string&)>& failure_listener() {
  static auto* listener = new std::function<void(const std::string&)>();
  return *listener;
}

void report_failure(const std::string& name) {
  if (failure_listener()) failure_listener()(name);
}

/// Downloads that neither landed nor failed yet. Main thread only; never destroyed, so a download
/// finalized during exit still finds it.
std::set<pending_download*>& unfinished() {
  static auto* downloads = new std::set<pending_download*>();
  return *downloads;
}

struct pending_download {
  std::string folder;
  std::string name;
  std::string temporary;  // empty until a destination is chosen
  bool ended = false;
  bool reported = false;  // the author was told it failed
  WebKitDownload* download = nullptr;  // the state goes with it

  pending_download() { unfinished().insert(this); }
  pending_download(const pending_download&) = delete;
  pending_download& operator=(const pending_download&) = delete;
  ~pending_download() { end(); }
  /// Leaves nothing of a download that did not land.
  void end() {
    if (ended) return;
    ended = true;
    unfinished().erase(this);
    discard_temporary(temporary);
  }
};

bool is_own_download(std::string_view uri) {
  constexpr std::string_view blob = "blob:";
  if (uri.substr(0, blob.size()) == blob) uri.remove_prefix(blob.size());
  return is_own_origin_url(uri);
}

std::string random_hex() {
  std::string text;
  char part[9];
  for (int i = 0; i < 2; ++i) {
    std::snprintf(part, sizeof part, "%08x", g_random_int());
    text += part;
  }
  return text;
}

/// A destination nobody else uses, hidden, in the folder the file will land in (so the final move
/// is a rename within one file system).
std::string temporary_in(const std::string& folder) {
  return folder + (folder.back() == '/' ? "" : "/") + ".velm-download-" + random_hex() + ".part";
}

pending_download* state_of(WebKitDownload* download) {
  return static_cast<pending_download*>(g_object_get_data(G_OBJECT(download), state_key));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  pending_download* state = state_of(download);
  auto folder = download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  const std::string name = safe_download_name(suggested ? suggested : "");
  if (state) state->name = name;
  if (!state || !folder || g_mkdir_with_parents(folder->c_str(), 0700) != 0) {
    std::fprintf(stderr, "velm: download refused: the download folder cannot be used\n");
    if (state) state->reported = true;  // the cancel below fails it once more
    report_failure(name);
    webkit_download_cancel(download);
    return TRUE;
  }
  state->folder = *folder;
  state->temporary = temporary_in(*folder);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, state->temporary.c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* state = static_cast<pending_download*>(data);
  state->end();
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    std::fprintf(stderr, "velm: download failed: %s\n", error && error->message ? error->message : "unknown error");
    if (!state->reported) report_failure(state->name.empty() ? safe_download_name("") : state->name);
    state->reported = true;
  }
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<pending_download*>(data);
  if (state->ended || state->temporary.empty()) return;  // "failed" came first and cleaned up
  placed result = place_download(state->temporary, state->folder, state->name);
  if (!result.ok) {
    std::fprintf(stderr, "velm: download failed: %s\n", result.error.c_str());
    state->reported = true;
    report_failure(state->name);
  }
  state->temporary.clear();  // moved, or already removed by the failed move
  state->end();
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !is_own_download(uri)) {
    webkit_download_cancel(download);
    return;
  }
  // The state lives as long as the download object and is freed with it.
  auto* state = new pending_download();
  state->download = download;
  g_object_set_data_full(G_OBJECT(download), state_key, state,
                         [](gpointer data) { delete static_cast<pending_download*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

void watch_downloads(WebKitWebContext* context, std::function<void(const std::string& name)> failed) {
  failure_listener() = std::move(failed);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void settle(std::chrono::milliseconds deadline) {
  // A download whose network process died is never reported: one that stopped moving for this long
  // is given up.
  constexpr gint64 stalled_us = 10 * G_USEC_PER_SEC;
  const gint64 until = g_get_monotonic_time() + static_cast<gint64>(deadline.count()) * 1000;
  guint64 received = 0;
  gint64 moved_at = g_get_monotonic_time();
  while (!unfinished().empty() && g_get_monotonic_time() < until && g_get_monotonic_time() - moved_at < stalled_us) {
    guint64 now_received = 0;
    for (const auto* d : unfinished()) now_received += d->download ? webkit_download_get_received_data_length(d->download) : 0;
    if (now_received != received) {
      received = now_received;
      moved_at = g_get_monotonic_time();
    }
    // Wakes at least every 100 ms to look at the clock.
    GSource* tick = g_timeout_source_new(100);
    g_source_set_callback(tick, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  if (!unfinished().empty()) std::fprintf(stderr, "velm: downloads still unfinished at the end are given up\n");
}

void discard_unfinished() {
  while (!unfinished().empty()) (*unfinished().begin())->end();
}

}  // namespace velm::platform::downloads
