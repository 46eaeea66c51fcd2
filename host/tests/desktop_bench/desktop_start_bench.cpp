// Start-up benchmark (make bench, under Xvfb): process start to the page's load event, the desktop
// host beside the minimal WebKitGTK program, and the host process's resident memory after start
// (its web processes are separate and not counted). Prints rows "name figure unit ratio".
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "desktop_driver.hpp"

using namespace velm::test;

namespace {

constexpr int runs = 5;
constexpr double rss_target_mb = 40.0;

double now_epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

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
  std::vector<double> host_ms, minimal_ms, host_rss, host_anon, minimal_rss;
  const std::string loaded_body =
      "for (;;) { const n = performance.getEntriesByType('navigation')[0];"
      " if (location.href === 'velm://localhost/index.html' && n && n.loadEventEnd > 0)"
      " return performance.timeOrigin + n.loadEventEnd; await new Promise((r) => setTimeout(r, 5)); }";
  try {
    for (int i = 0; i < runs; ++i) {
      {
        profile p;
        const double start = now_epoch_ms();
        host h(p);
        if (h.line(60s) != std::optional<std::string>("READY")) return 1;
        // The first document may not be the page yet: its answer is an error.
        json loaded;
        for (int attempt = 0; attempt < 100 && !loaded.is_number(); ++attempt) loaded = h.eval(loaded_body);
        if (!loaded.is_number()) return 1;
        host_ms.push_back(loaded.get<double>() - start);
        // 300 ms after the load, as the minimal program measures itself.
        std::this_thread::sleep_for(300ms);
        host_rss.push_back(status_mb(h.pid(), "VmRSS:"));
        host_anon.push_back(status_mb(h.pid(), "RssAnon:"));
      }
      {
        profile p;
        const double start = now_epoch_ms();
        host minimal(p, {VELM_BENCH_MINIMAL, VELM_WEB_DIST});
        auto answer = minimal.line(60s);
        if (!answer || answer->rfind("LOADED ", 0) != 0) return 1;
        minimal_ms.push_back(std::stod(answer->substr(7)) - start);
        auto rss_line = minimal.line(60s);
        if (!rss_line || rss_line->rfind("RSS ", 0) != 0) return 1;
        minimal_rss.push_back(std::stod(rss_line->substr(4)) / 1024.0);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "desktop start benchmark: %s\n", e.what());
    return 1;
  }
  const double host = median(host_ms), minimal = median(minimal_ms), rss = median(host_rss);
  row("desktop: start to page loaded, host", host, "ms", host / minimal);
  row("desktop: start to page loaded, minimal WebKitGTK", minimal, "ms", 1.0);
  row("desktop: host RSS after start (target 40 MB)", rss, "MB", rss / rss_target_mb);
  row("desktop: host anonymous memory (target 40 MB)", median(host_anon), "MB", median(host_anon) / rss_target_mb);
  row("desktop: minimal WebKitGTK RSS after start", median(minimal_rss), "MB",
      median(minimal_rss) / rss_target_mb);
  return 0;
}
