// Assistance panel benchmark (make bench), under a display of its own: in the desktop workshop with the
// real host, the real program and the stand-in provider, from the send button to the review of a
// maximal proposal drawn (100 edits, 40 observations, 256,000 units), beside the provider's own time to
// answer the same inference. Target: at most 150 ms over the provider. Rows: name figure unit ratio.
#include <cstdio>
#include <filesystem>

#include "desktop_driver.hpp"
#include "workshop_steps.hpp"

using namespace velm::test;
namespace steps = velm::test::assistance_steps;

namespace {

constexpr int warmup = 2;
constexpr int rounds = 9;
constexpr double overhead_target_ms = 150;

void row(const char* name, double figure, const char* unit, double ratio) {
  std::printf("%-48s %14.2f %-8s %.2f\n", name, figure, unit, ratio);
}

int fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "assistance panel bench: %s\n%.2000s\n", what, detail.c_str());
  return 1;
}

// Per round: prepare and consent, send, wait for the review and its first frame, close it.
const std::string measure_js =
    "const times = [];"
    " const until = async (test) => { const end = performance.now() + 60000;"
    "   while (!test()) { if (performance.now() > end) throw new Error('stuck: ' + document.body.innerText.slice(0, 800));"
    "     await new Promise((r) => requestAnimationFrame(r)); } };"
    " const sendButton = () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Envoyer');"
    " for (let round = 0; round < " + std::to_string(warmup + rounds) + "; round += 1) {"
    "   await until(() => (function () {" + steps::prepare_js + "})());"
    "   await until(() => sendButton()?.disabled === false);"
    "   const sent = performance.now(); sendButton().click();"
    "   await until(() => document.querySelector('section.assistance-review') !== null);"
    "   await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));"
    "   times.push(performance.now() - sent);"
    "   await until(() => __press('Revenir à la demande'));"
    " }"
    " return times.slice(" + std::to_string(warmup) + ").sort((a, b) => a - b)[" + std::to_string(rounds / 2) + "];";

}  // namespace

int main() {
  profile p;
  const fs::path bin = p.root() / "bin";
  fs::create_directories(bin / "assistance");
  fs::copy_file(default_host_program(), bin / "velm_host");
  fs::permissions(bin / "velm_host", fs::perms::owner_all);
  p.install_default_browser();
  host provider(p, {VELM_BUN, "--no-env-file", VELM_PROVIDER_HELPER, (bin / "assistance").string(), VELM_ACCOUNT_HOST});
  if (provider.line(120s) != std::optional<std::string>("READY")) return fail("the provider did not start", provider.error_output());
  provider.send("PROPOSE max");
  if (provider.line(10s) != std::optional<std::string>("PROPOSING")) return fail("the provider refused PROPOSE");
  host h(p, {(bin / "velm_host").string()});
  h.start();
  // A scene of 63,800 units: the disclosed limit leaves room for the instruction, title and chapter.
  const std::string text = "'Le soir tombait sur la vallée ; Élise relut la lettre, hésita, puis la plia en quatre. '.repeat(800).slice(0, 63800)";
  if (!steps::open_panel(h, text)) return fail("the panel did not open", h.error_output());
  if (!steps::sign_in_and_check(h, provider, p)) return fail("sign-in failed", provider.error_output());
  const auto measured = h.eval(measure_js, 300s);
  if (!measured.is_number()) return fail("the rounds failed", measured.dump());
  const double send = measured.get<double>();
  provider.send("TIME " + std::to_string(rounds));
  const auto timed = provider.line(120s);
  if (!timed || timed->rfind("TIMED ", 0) != 0) return fail("the provider's timing failed", provider.error_output());
  const double reference = std::stod(timed->substr(6));
  const double overhead = std::max(0.0, send - reference);
  row("desktop: provider answer, maximal proposal", reference, "ms", 1);
  row("desktop: send -> review shown, maximal proposal", send, "ms", send / reference);
  row("desktop: send -> review overhead over provider", overhead, "ms", overhead / overhead_target_ms);
  return 0;
}
