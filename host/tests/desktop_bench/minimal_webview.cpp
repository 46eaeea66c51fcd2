// The reference for the start-up benchmark: the least a WebKitGTK program needs to show the same
// front-end, served from memory on the same scheme. Prints "LOADED <epoch ms>" once the page's
// load event has ended and "RSS <kB>" 300 ms later, then quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

// The map is filled in main before the GTK loop starts, and its entries must outlive the loads,
// because serve gives WebKit pointers into these strings and not copies.
std::map<std::string, std::string> files;

const char* type_of(const std::string& path) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html;charset=utf-8"}, {".js", "text/javascript;charset=utf-8"},
      {".css", "text/css;charset=utf-8"},   {".woff2", "font/woff2"},
      {".svg", "image/svg+xml"},            {".png", "image/png"},
      {".json", "application/json"},        {".webmanifest", "application/manifest+json"}};
  // The last suffix decides, with its dot, so "/assets/app.min.js" is looked up as ".js". The
  // comparison is case-sensitive: ".JS" would get the generic binary type.
  auto found = types.find(std::filesystem::path(path).extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto found = files.find(path);
  // An unknown path falls back to the entry main adds under "/missing". Both branches are strings
  // inside the map, so the reference makes no copy and stays valid after this function returns.
  const std::string& body = found == files.end() ? files["/missing"] : found->second;
  // The null destroy callback leaves the bytes owned by the map: the stream only reads them.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, found == files.end() ? 404 : 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type_of(path));
  // The response takes ownership of the headers, which is why they are not released below with the
  // response and the stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void report(GObject* view, GAsyncResult* result, gpointer) {
  // A null value means the script failed. The LOADED line is then left out, but the memory line is
  // still printed and the program still quits.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) {
    std::printf("LOADED %.1f\n", jsc_value_to_double(value));
    std::fflush(stdout);
    g_object_unref(value);
  }
  // Resident memory once settled, measured as the benchmark measures the host.
  g_timeout_add(300, [](gpointer) -> gboolean {
    std::ifstream status("/proc/self/status");
    std::string key;
    double kb = 0;
    while (status >> key) {
      if (key == "VmRSS:") {
        status >> kb;
        break;
      }
      status.ignore(4096, '\n');
    }
    std::printf("RSS %.0f\n", kb);
    std::fflush(stdout);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // This is the body of an async function, so it may await. It polls every 5 ms because
  // loadEventEnd stays 0 until the page's load handlers have returned, which can be after WebKit
  // signals the end of loading. Adding timeOrigin turns the page's relative time into epoch
  // milliseconds.
  const char* body =
      "for (;;) { const n = performance.getEntriesByType('navigation')[0];"
      " if (n && n.loadEventEnd > 0) return performance.timeOrigin + n.loadEventEnd;"
      " await new Promise((r) => setTimeout(r, 5)); }";
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, report, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + std::filesystem::relative(entry.path(), argv[1]).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  files["/missing"] = "Not found";
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "velm");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "velm");
  webkit_web_context_register_uri_scheme(context, "velm", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  // The handler is connected before the load is started, so the finished event cannot be missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "velm://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
