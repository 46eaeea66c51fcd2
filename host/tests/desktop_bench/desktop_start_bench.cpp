// Start-up benchmark (make bench, under Xvfb): process start to the page's load event, the desktop
// host beside the minimal WebKitGTK program, and the host process's resident memory after start
// (its web processes are separate and not counted). Prints rows "name figure unit ratio".
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
using namespace std::chrono_literals;

namespace {

constexpr int runs = 5;
constexpr double rss_target_mb = 40.0;

double now_epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

struct child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buffer;

  child(std::vector<std::string> args, const std::string& home) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    posix_spawn_file_actions_addclose(&actions, to[1]);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    std::vector<std::string> env_text = {"XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
                                         "XDG_CACHE_HOME=" + home + "/cache"};
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("XDG_", 0) != 0) env_text.push_back(*e);
    }
    std::vector<char*> env, argv;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(to[0]);
    close(from[1]);
    in = to[1];
    out = from[0];
  }
  ~child() {
    close(in);
    close(out);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::optional<std::string> line() {
    auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string text = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return text;
      }
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  void send(const std::string& text) {
    std::string l = text + "\n";
    if (write(in, l.data(), l.size()) < 0) return;
  }
};

/// A line of /proc/<pid>/status in MB: "VmRSS:" counts the mapped libraries' touched pages (WebKit,
/// GTK, Mesa's LLVM), "RssAnon:" only the process's own memory.
double status_mb(pid_t pid, const std::string& wanted) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == wanted) {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void row(const char* name, double figure, const char* unit, double ratio) {
  std::printf("%-48s %14.1f %-8s %.2f\n", name, figure, unit, ratio);
}

}  // namespace

int main() {
  const std::string home = (std::filesystem::temp_directory_path() / ("velm-bench-" + std::to_string(getpid()))).string();
  for (const char* f : {"/config", "/data", "/cache"}) std::filesystem::create_directories(home + f);
  std::vector<double> host_ms, minimal_ms, host_rss, host_anon, minimal_rss;
  const std::string loaded_body =
      "for (;;) { const n = performance.getEntriesByType('navigation')[0];"
      " if (location.href === 'velm://localhost/index.html' && n && n.loadEventEnd > 0)"
      " return performance.timeOrigin + n.loadEventEnd; await new Promise((r) => setTimeout(r, 5)); }";
  for (int i = 0; i < runs; ++i) {
    {
      const double start = now_epoch_ms();
      child host({VELM_BENCH_HOST}, home);
      if (host.line() != std::optional<std::string>("READY")) return 1;
      std::optional<std::string> answer;
      for (int attempt = 0; attempt < 100; ++attempt) {
        host.send("EVAL " + loaded_body);
        answer = host.line();
        if (answer && answer->rfind("RESULT ", 0) == 0) break;
        std::this_thread::sleep_for(20ms);  // the first document may not be the page yet
      }
      if (!answer || answer->rfind("RESULT ", 0) != 0) return 1;
      host_ms.push_back(std::stod(answer->substr(7)) - start);
      std::this_thread::sleep_for(300ms);
      host_rss.push_back(status_mb(host.pid, "VmRSS:"));
      host_anon.push_back(status_mb(host.pid, "RssAnon:"));
      host.send("DESTROY");
    }
    {
      const double start = now_epoch_ms();
      child minimal({VELM_BENCH_MINIMAL, VELM_WEB_DIST}, home);
      auto answer = minimal.line();
      if (!answer || answer->rfind("LOADED ", 0) != 0) return 1;
      minimal_ms.push_back(std::stod(answer->substr(7)) - start);
      auto rss_line = minimal.line();
      if (!rss_line || rss_line->rfind("RSS ", 0) != 0) return 1;
      minimal_rss.push_back(std::stod(rss_line->substr(4)) / 1024.0);
    }
  }
  const double host = median(host_ms), minimal = median(minimal_ms), rss = median(host_rss);
  row("desktop: start to page loaded, host", host, "ms", host / minimal);
  row("desktop: start to page loaded, minimal WebKitGTK", minimal, "ms", 1.0);
  row("desktop: host RSS after start (target 40 MB)", rss, "MB", rss / rss_target_mb);
  row("desktop: host anonymous memory (target 40 MB)", median(host_anon), "MB", median(host_anon) / rss_target_mb);
  row("desktop: minimal WebKitGTK RSS after start", median(minimal_rss), "MB",
      median(minimal_rss) / rss_target_mb);
  std::filesystem::remove_all(home);
  return 0;
}
