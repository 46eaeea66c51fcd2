// Copy write benchmark (make bench): a 32 MiB copy_write through the dispatcher, from its JSON
// arguments to its answer, side by side with `dd bs=1M conv=fsync` of the same bytes followed by
// two `openssl dgst -sha256` of the written file; and the time from copy_cancel to the answer of
// a running 32 MiB write, against its 50 ms target. Prints rows "name figure unit ratio".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>

#include <nlohmann/json.hpp>

#include "copies/copy_grants.hpp"
#include "copies/copy_store.hpp"
#include "copy_test_support.hpp"

namespace {

using namespace velm::copies;
using namespace velm::copies::test;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

void row(const char* name, double figure, const char* unit, double ratio) {
  std::printf("%-48s %14.1f %-8s %.2f\n", name, figure, unit, ratio);
}

// Holds one store, one grant and one dispatcher for all rounds. The grant is written directly to
// the store's folder, so no round has to go through the folder picker.
struct bench {
  fs::path root = fs::temp_directory_path() / ("velm-copy-bench-" + std::to_string(std::random_device{}()));
  std::shared_ptr<CopyStore> store;
  std::unique_ptr<velm::commands::dispatcher> dispatcher;
  no_windows windows;
  std::string id;
  std::atomic<bool> signal_chunk{false};
  std::promise<void> first_chunk;

  bench() {
    fs::create_directories(root / "folder");
    // A grant loads only while its path is canonical, so the root is resolved before the grant's
    // path is built from it.
    root = fs::canonical(root);
    store = open_copy_store((root / "data").string());
    if (!store) throw std::runtime_error("no copy store");
    id = new_copy_id();
    auto file = velm::platform::create_new_file(grant_file_path(store->grant_folder, id));
    if (!file || !write_grant((root / "folder").string(), *file)) throw std::runtime_error("no grant");
    dispatcher = std::make_unique<velm::commands::dispatcher>(velm::commands::command_settings{},
                                                              std::make_shared<velm::commands::task_runtime>());
    write_hooks hooks;
    // The hook runs in every write, but signals only when armed. `exchange` disarms it at the
    // first chunk, because setting the same promise twice would throw. In the timed rounds the
    // flag stays false and the hook costs one atomic operation.
    hooks.after_chunk = [this](std::size_t) {
      if (signal_chunk.exchange(false)) first_chunk.set_value();
    };
    route_copy_commands(*dispatcher, store, std::make_shared<fake_copy_host>(), std::move(hooks));
  }
  ~bench() {
    // The dispatcher goes first, since its remaining jobs still use the folder and the hook
    // reaches into this object.
    dispatcher.reset();
    fs::remove_all(root);
  }

  std::future<velm::commands::answer> start(const std::string& name, std::string args) {
    // The promise is shared with the callback, so it lives on after this function returns and
    // until the answer arrives.
    auto promise = std::make_shared<std::promise<velm::commands::answer>>();
    auto answered = promise->get_future();
    velm::commands::command_call c{name, std::move(args), "main", "velm://localhost/",
                                   [promise](velm::commands::answer a) { promise->set_value(std::move(a)); }};
    dispatcher->dispatch_command(windows, c);
    return answered;
  }
};

std::string write_args(const std::string& id, unsigned n, const std::string& ciphertext) {
  return nlohmann::json{{"id", id}, {"requestId", request_id(n)}, {"slot", 0}, {"ciphertext", ciphertext}}.dump();
}

}  // namespace

int main() {
  try {
    // Declared inside the `try`, so a failing round still destroys it and removes the temporary
    // folder before the message is printed.
    bench b;
    const std::string bytes = work_copy(copy_size_max, 5);
    const std::string ciphertext = base64url(bytes);
    write_bytes(b.root / "source", bytes);
    // The steps are joined with `&&`, so a failure in any of them gives a non-zero status and ends
    // the benchmark instead of producing a short time.
    const std::string reference = "dd if='" + (b.root / "source").string() + "' of='" + (b.root / "copy").string() +
                                  "' bs=1M conv=fsync status=none && openssl dgst -sha256 '" +
                                  (b.root / "copy").string() + "' >/dev/null && openssl dgst -sha256 '" +
                                  (b.root / "copy").string() + "' >/dev/null";

    // Each side keeps its fastest of four rounds, which leaves out rounds slowed by other work on
    // the machine. The start value is larger than any real time.
    double ours = 1e300, theirs = 1e300;
    unsigned n = 0;
    for (int round = 0; round < 4; ++round) {
      // The JSON is built before the clock starts, so only its parsing counts. Each round has a
      // new request id.
      std::string args = write_args(b.id, ++n, ciphertext);
      const auto start = clock_type::now();
      const auto answer = b.start("copy_write", std::move(args)).get();
      const double took = ms_since(start);
      if (!answer.ok) throw std::runtime_error("copy_write failed: " + answer.text);
      ours = std::min(ours, took);

      // Removed outside the timed part, so `dd` creates a new file each time; in the first round
      // there is nothing to remove, which is no error.
      fs::remove(b.root / "copy");
      const auto reference_start = clock_type::now();
      if (std::system(reference.c_str()) != 0) throw std::runtime_error("the reference failed");
      theirs = std::min(theirs, ms_since(reference_start));
    }
    // The ratio divides our time by the reference: 150 ms against 100 ms prints 1.50, and lower is
    // better.
    row("copy_write 32 MiB (verified, two read-backs)", ours, "ms", ours / theirs);
    row("dd conv=fsync + 2 sha256 32 MiB (reference)", theirs, "ms", 1.0);

    // Cancel to answer, while the chunks are being written: the slowest of five.
    double slowest = 0;
    for (int round = 0; round < 5; ++round) {
      // A promise can be fulfilled only once, so each round needs a new one. It is in place before
      // the flag arms the hook, and the flag is set before the write starts.
      b.first_chunk = std::promise<void>();
      auto writing = b.first_chunk.get_future();
      b.signal_chunk = true;
      const unsigned request = ++n;
      auto answered = b.start("copy_write", write_args(b.id, request, ciphertext));
      // Waits for the first chunk, so the cancel meets a write in progress and not one still
      // queued.
      writing.wait();
      // The time covers the cancel command's own round trip as well as the write's answer.
      const auto start = clock_type::now();
      b.start("copy_cancel", R"({"requestId":")" + request_id(request) + R"("})").get();
      const auto answer = answered.get();
      const double took = ms_since(start);
      // A write that finished before the cancel took effect would give a meaningless time, so it
      // ends the run.
      if (answer.ok || answer.text != copy_cancelled_code) throw std::runtime_error("the write was not cancelled");
      slowest = std::max(slowest, took);
    }
    // Here the ratio is the share of the target used: 25 ms prints 0.50, and anything above 1.00
    // misses it.
    row("copy_cancel to answer (32 MiB write, target 50)", slowest, "ms", slowest / 50.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "copy write benchmark: %s\n", e.what());
    return 1;
  }
}
