// Assistance benchmark (make bench): one inference with a 1 MB answer through assistance_request
// beside the same exchange sent straight to the program (target ≤ 1.2×), and the page's first
// connection (start, Ready, reply) beside the program's own spawn to its Ready line. The real
// program, built for a stand-in provider on loopback. Prints rows "name figure unit ratio".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "assistance/assistance_commands.hpp"
#include "assistance/host_http.hpp"
#include "assistance/host_lifecycle.hpp"
#include "desktop_driver.hpp"
#include "platform/process.hpp"

using namespace velm::test;
namespace va = velm::assistance;

namespace {

// Counted rounds only: the loops run two more inferences and one more start, whose times are
// dropped as warm-up.
constexpr int infer_runs = 40;
constexpr int start_runs = 8;

// Sorts its own copy, so the caller's list keeps its order. An even count gives the upper of the
// two middle values: 40 times yield index 20, the 21st smallest. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void row(const char* name, double figure, const char* unit, double ratio) {
  std::printf("%-48s %14.2f %-8s %.2f\n", name, figure, unit, ratio);
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Fixed ids, so runs are repeatable: n = 100 gives 00000064-0000-4000-8000-000000000064. The text
// is 36 characters, and the buffer's 37th byte holds the terminator.
std::string request_id(unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

// The list of opened addresses is shared with the callback inside the settings, so it stays valid
// for both when this struct is returned or copied.
struct bench_state {
  std::shared_ptr<va::AssistanceState> state;
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
};

bench_state make_state(const fs::path& resource, const fs::path& data) {
  bench_state b;
  auto opened = b.opened;
  va::AssistanceSettings settings;
  settings.account_host = VELM_ACCOUNT_HOST;
  // Records the address instead of starting a browser and reports success; main later hands the
  // recorded address to the provider.
  settings.open_url = [opened](std::string_view url) {
    opened->emplace_back(url);
    return velm::result::success();
  };
  b.state = va::make_assistance_state(resource.string(), data.string(), settings);
  return b;
}

using command = std::function<void(const std::shared_ptr<va::AssistanceState>&, velm::commands::command_call)>;

/// One call as the bridge hands it over: the argument text as the page serialised it.
velm::commands::answer call_text(const std::shared_ptr<va::AssistanceState>& state, const std::string& name,
                                 std::string args, const command& run) {
  // Turns the callback into a blocking call. The lambda refers to this frame's promise, which
  // holds because get() keeps the frame until the answer arrives. The answer may be given once: a
  // second set_value would throw.
  std::promise<velm::commands::answer> promise;
  auto future = promise.get_future();
  run(state, {name, std::move(args), "main", "velm://localhost/", [&](velm::commands::answer a) { promise.set_value(std::move(a)); }});
  return future.get();
}

// Serialises the arguments inside the call, so a timer around it counts that work too; the
// inference rounds use call_text to leave it out.
velm::commands::answer call(const std::shared_ptr<va::AssistanceState>& state, const std::string& name, const json& args,
                            const command& run) {
  return call_text(state, name, args.dump(), run);
}

}  // namespace

int main() {
  // Declared first, so destroyed last: the provider and the states below work in folders under its
  // root.
  profile p;
  const fs::path resource = p.root() / "bin";
  fs::create_directories(resource / "assistance");
  host provider(p, {VELM_BUN, "--no-env-file", VELM_PROVIDER_HELPER, (resource / "assistance").string(), VELM_ACCOUNT_HOST});
  // The program's files are started from the resource folder further down, so nothing may run
  // before this line arrives.
  if (provider.line(120s) != std::optional<std::string>("READY")) {
    std::fprintf(stderr, "assistance bench: the provider did not start\n%s", provider.error_output().c_str());
    return 1;
  }

  // First connection beside the program's own spawn to Ready, each on a new storage folder.
  std::vector<double> first_ms, spawn_ms;
  // Both ways of starting are timed in the same round, one after the other, so their medians come
  // from similar conditions.
  for (int i = 0; i < start_runs + 1; ++i) {
    const fs::path data = p.root() / ("data-" + std::to_string(i));
    auto b = make_state(resource, data);
    auto t0 = std::chrono::steady_clock::now();
    const auto a = call(b.state, "assistance_request", {{"requestId", request_id(1)}, {"action", "connection"}}, va::assistance_request);
    const double first = ms_since(t0);
    if (!a.ok) {
      std::fprintf(stderr, "assistance bench: connection failed: %s\n", a.text.c_str());
      return 1;
    }
    // Lets go of this round's state before the direct spawn is timed.
    b.state.reset();

    fs::create_directories(data / "direct");
    velm::platform::spawn_options options;
    options.program = (resource / "assistance" / "bun.exe").string();
    options.arguments = {"--no-env-file", "--no-install", (resource / "assistance" / "native-assistance.mjs").string()};
    options.working_folder = (resource / "assistance").string();
    velm::platform::status error;
    t0 = std::chrono::steady_clock::now();
    auto child = velm::platform::child_process::spawn(options, error);
    if (!child) return 1;
    // The start line has to go first: the program answers Ready only after reading it. The timer
    // stops once the answer line is read, before it is parsed.
    child->write_input(va::start_line(std::string(64, 'a'), "urn:uuid:" + request_id(9), (data / "direct").string()));
    const auto line = child->read_output_line(1025);
    const double spawn = ms_since(t0);
    if (!line || !va::parse_ready_line(*line)) return 1;
    child->close_input();
    child->wait_exit(2s);
    // The comma keeps both pushes under the one condition, so round 0 is left out of both lists.
    if (i > 0) first_ms.push_back(first), spawn_ms.push_back(spawn);
  }

  // Inference with a 1 MB answer, once signed in.
  auto b = make_state(resource, p.root() / "data-infer");
  const auto connected = call(b.state, "assistance_request", {{"requestId", request_id(2)}, {"action", "connection"}}, va::assistance_request);
  // Parsed twice because the reply's "body" is itself JSON text held in a string. The token found
  // there goes with the connect and infer requests.
  const auto token = json::parse(json::parse(connected.text)["body"].get<std::string>())["csrf"].get<std::string>();
  const auto connect = call(b.state, "assistance_request", {{"requestId", request_id(3)}, {"action", "connect"}, {"csrf", token}, {"body", "{}"}}, va::assistance_request);
  // Takes the id of the connect request just made, which is how the authorization is tied to it;
  // the same id finds the host below.
  const auto opened = call(b.state, "assistance_open_authorization", {{"requestId", request_id(3)}}, va::assistance_open_authorization);
  if (!connect.ok || !opened.ok || b.opened->size() != 1) {
    std::fprintf(stderr, "assistance bench: sign-in failed: %s %s\n", connect.text.c_str(), opened.text.c_str());
    return 1;
  }
  provider.send("AUTHORIZE " + b.opened->front());
  provider.send("ANSWER 1048576");
  // Replies are read in the order the two commands were sent. 1048576 is 1024 × 1024 bytes.
  if (provider.line(30s) != std::optional<std::string>("AUTHORIZED 200") || provider.line(10s) != std::optional<std::string>("ANSWERING")) {
    std::fprintf(stderr, "assistance bench: the stand-in sign-in failed\n");
    return 1;
  }
  const std::string body = json{{"model", "gpt-test"}, {"instructions", "Réponds."}, {"input", std::string(65536, 'x')}}.dump();
  // The direct exchange: the same request, with the program's own values, and no command around it.
  const auto host = b.state->registry.host_for_request(request_id(3));
  va::host_exchange direct;
  {
    // The values are copied into the headers under their lock, which is released before any
    // exchange runs. Both are dereferenced here, so this block belongs after the sign-in.
    std::lock_guard guard(host->link->value_lock);
    direct.headers = {{"accept", "application/json"}, {"x-velm-native-capability", *host->link->values.capability},
                      {"origin", host->base_url}, {"content-type", "application/json"},
                      {"x-velm-assistance", *host->link->values.host_csrf}};
  }
  direct.method = "POST";
  direct.url = host->base_url + "/assistance/infer";
  direct.body = body;
  direct.cap = va::infer_reply_cap;
  std::vector<double> via_ms, direct_ms;
  // Alternating which goes first, so neither pays for what the program left to do after the other.
  for (int i = 0; i < infer_runs + 2; ++i) {
    const auto via = [&] {
      // Built before the timer starts, so the bench's own serialising is not charged to the
      // command. Ids run from 100 to 141 here and from 500 to 541 on the direct side, so they do
      // not meet.
      std::string args = json{{"requestId", request_id(100 + i)}, {"action", "infer"}, {"csrf", token}, {"body", body}}.dump();
      const auto t0 = std::chrono::steady_clock::now();
      const auto a = call_text(b.state, "assistance_request", std::move(args), va::assistance_request);
      const double ms = ms_since(t0);
      // Two checks: ok tells that the command answered, status what the program replied.
      if (!a.ok || json::parse(a.text)["status"] != 200) {
        std::fprintf(stderr, "assistance bench: infer failed: %.200s\n", a.text.c_str());
        std::exit(1);
      }
      return ms;
    };
    const auto straight = [&] {
      // A fresh copy per run, or the request id headers would pile up in the shared exchange.
      auto exchange = direct;
      exchange.headers.push_back({"x-velm-request-id", request_id(500 + i)});
      va::CancelSignal never;
      const auto t0 = std::chrono::steady_clock::now();
      const auto reply = va::perform_exchange(host->client, exchange, never);
      const double ms = ms_since(t0);
      // The size check makes sure the large answer really came, so a short reply cannot pass as a
      // fast one.
      if (reply.outcome != va::exchange_outcome::replied || reply.status != 200 || reply.body.size() < 1000000) std::exit(1);
      return ms;
    };
    double v = 0, d = 0;
    // Odd rounds start with the command, even ones with the direct exchange. Rounds 0 and 1 warm
    // up both orders; the 40 counted rounds split 20 and 20.
    if (i % 2) {
      v = via();
      d = straight();
    } else {
      d = straight();
      v = via();
    }
    if (i >= 2) via_ms.push_back(v), direct_ms.push_back(d);
  }
  // Direct figures are the reference, hence ratio 1; the others divide by them. The ratio is only
  // printed: a figure over the target still exits with 0.
  row("assistance infer 1 MB: straight to the program", median(direct_ms), "ms", 1);
  row("assistance infer 1 MB: assistance_request (≤ 1.2)", median(via_ms), "ms", median(via_ms) / median(direct_ms));
  row("assistance start: program spawn to Ready", median(spawn_ms), "ms", 1);
  row("assistance start: first connection", median(first_ms), "ms", median(first_ms) / median(spawn_ms));
  return 0;
}
