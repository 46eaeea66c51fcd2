// A scriptable stand-in for the assistance host program, installed by the tests as "bun.exe". It is
// started as the real one is ("--no-env-file --no-install <script>") and reads its part from the
// script, one directive a line:
//   ready          serve loopback HTTP and answer the Ready line for its port
//   line <text>    answer <text> and "\n" as the Ready line instead ("PORT" in it: serve, and put
//                  the port there)
//   exit           end at once after reading the start line
//   deaf           keep running after standard input ends (until killed)
// Without "ready" or "line" it answers nothing. It writes what it received into the storage folder
// named by the start line: "start-line" (appended per start), "arguments", "environment",
// "input-after" (what came after the start line, written once the input ended), and
// "requests" (one JSON line per HTTP request). A reply comes from "replies/<path with / as _>" in
// the storage folder, raw HTTP bytes sent as they are; "HOLD" holds the exchange until the client
// drops it; "WAIT\n" before the bytes holds them until "release" exists in the storage folder; no
// file: 404 (204 for /native/cancel).
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

std::string storage;
std::mutex log_lock;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void append(const std::string& name, const std::string& text) {
  std::lock_guard guard(log_lock);
  std::ofstream(storage + "/" + name, std::ios::app | std::ios::binary) << text;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void serve(int fd) {
  std::string data;
  char buffer[65536];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return (void)::close(fd);
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream head(data.substr(0, head_end));
  std::string method, path, version, line;
  head >> method >> path >> version;
  std::getline(head, line);
  nlohmann::json headers = nlohmann::json::object();
  std::size_t length = 0;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    headers[name] = value;
    if (name == "content-length") length = std::stoul(value);
  }
  std::string body = data.substr(head_end + 4);
  while (body.size() < length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  append("requests", nlohmann::json{{"method", method}, {"path", path}, {"headers", headers}, {"body", body}}.dump() + "\n");
  std::string name = path;
  for (char& c : name)
    if (c == '/') c = '_';
  std::string reply = read_all(storage + "/replies/" + name);
  if (reply.empty()) {
    reply = path == "/native/cancel" ? "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"
                                     : "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  }
  if (reply.rfind("WAIT\n", 0) == 0) {
    // Answers only once the test created "release" in the storage folder.
    append("held", path + "\n");
    // Bounded, so a program whose test is gone does not poll for ever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::ifstream(storage + "/release") && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    send_all(fd, reply.substr(5));
  } else if (reply == "HOLD") {
    append("held", path + "\n");
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    append("dropped", path + "\n");
  } else {
    send_all(fd, reply);
  }
  ::close(fd);
}

int listen_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) std::exit(3);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  std::thread([fd] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) std::thread(serve, client).detach();
    }
  }).detach();
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string start;
  if (!std::getline(std::cin, start)) return 1;
  const auto config = nlohmann::json::parse(start, nullptr, false);
  if (!config.is_object() || !config.contains("storageDirectory")) return 1;
  storage = config["storageDirectory"].get<std::string>();
  append("start-line", start + "\n");
  append("arguments", nlohmann::json(std::vector<std::string>(argv + 1, argv + argc)).dump() + "\n");
  std::string environment;
  for (char** e = environ; *e; ++e) environment += std::string(*e) + "\n";
  append("environment", environment);

  bool deaf = false;
  std::istringstream script(read_all(argv[3]));
  std::string directive;
  while (std::getline(script, directive)) {
    if (directive == "exit") return 0;
    if (directive == "deaf") deaf = true;
    if (directive == "ready") std::cout << "{\"version\":1,\"port\":" << listen_loopback() << "}\n" << std::flush;
    if (directive.rfind("line ", 0) == 0) {
      std::string text = directive.substr(5);
      if (const auto at = text.find("PORT"); at != std::string::npos) text.replace(at, 4, std::to_string(listen_loopback()));
      std::cout << text << "\n" << std::flush;
    }
  }
  // Anything after the start line is recorded: the host writes nothing more.
  std::string rest((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  append("input-after", rest);
  while (deaf) ::pause();
  return 0;
}
