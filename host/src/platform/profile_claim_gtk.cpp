// One program per profile: an advisory lock on a file of the data folder, held for the life of the
// process, and a local socket on which a later program asks the holder to show its window.
#include "platform/profile_claim.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.hpp"

namespace velm::platform {

namespace {

constexpr std::string_view present_request = "present\n";

int held_lock = -1;  // kept open (and locked) until the process ends

/// The socket's name, in the abstract namespace (no file to leave behind), from the folder it
/// guards.
std::string socket_name(const std::string& folder) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder.c_str(), -1);
  std::string name = std::string("velm-profile-") + digest;
  g_free(digest);
  return name;
}

std::optional<std::string> data_folder() { return app_folder(folder::data); }

}  // namespace

status claim_profile(bool& first) {
  first = false;
  const auto folder = data_folder();
  if (!folder) return status::failure("the user data folder is unknown");
  if (g_mkdir_with_parents(folder->c_str(), 0700) != 0)
    return status::failure("the data folder cannot be created: " + std::string(std::strerror(errno)));
  const std::string path = *folder + "/profile.lock";
  // Close on exec: the webview's helper processes must not inherit the lock and outlive us with it.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return status::failure("the profile lock cannot be opened: " + std::string(std::strerror(errno)));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    close(fd);
    if (why == EWOULDBLOCK) return status::success();
    return status::failure("the profile lock cannot be taken: " + std::string(std::strerror(why)));
  }
  held_lock = fd;
  first = true;
  return status::success();
}

bool present_profile_holder() {
  const auto folder = data_folder();
  if (!folder) return false;
  const std::string name = socket_name(*folder);
  // The holder may be starting still: its socket comes a moment after its lock.
  for (int attempt = 0; attempt < 50; ++attempt) {
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = g_unix_socket_address_new_with_type(name.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    bool sent = false;
    if (connection) {
      GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
      gsize written = 0;
      sent = g_output_stream_write_all(out, present_request.data(), present_request.size(), &written, nullptr,
                                       nullptr) &&
             written == present_request.size();
      g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
      g_object_unref(connection);
    }
    g_object_unref(address);
    g_object_unref(client);
    if (sent) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

namespace profile_claim {

namespace {

struct listener {
  std::function<void()> present;
};

struct request {
  listener* owner;
  GSocketConnection* connection;
  char buffer[16];
};

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<request*>(data);
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  // Only the one request is understood; anything else is dropped.
  if (n == static_cast<gssize>(present_request.size()) && std::string_view(r->buffer, n) == present_request)
    r->owner->present();
  g_io_stream_close(G_IO_STREAM(r->connection), nullptr, nullptr);
  g_object_unref(r->connection);
  delete r;
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* r = new request{static_cast<listener*>(data), G_SOCKET_CONNECTION(g_object_ref(connection)), {}};
  g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), r->buffer, sizeof r->buffer,
                            G_PRIORITY_DEFAULT, nullptr, on_read, r);
  return TRUE;
}

}  // namespace

void listen(std::function<void()> present) {
  if (held_lock < 0) return;
  const auto folder = data_folder();
  if (!folder) return;
  const std::string name = socket_name(*folder);
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new_with_type(name.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "velm: a second start cannot reach this window: %s\n", error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(address);
    g_object_unref(service);
    return;
  }
  g_object_unref(address);
  // Lives as long as the process, like the lock.
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), new listener{std::move(present)});
  g_socket_service_start(service);
}

}  // namespace profile_claim

}  // namespace velm::platform
