// The assistance commands in the real desktop host under a display: the real assistance program
// built for a stand-in provider on loopback, started by the page's first connection request.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>

#include "desktop_driver.hpp"
#include "workshop_steps.hpp"

namespace {

using namespace velm::test;

/// A profile whose host runs from a folder of its own, with an "assistance" folder beside it.
struct desktop_with_assistance {
  profile p;
  fs::path bin = p.root() / "bin";
  fs::path program = bin / "assistance";

  desktop_with_assistance() {
    fs::create_directories(program);
    fs::copy_file(default_host_program(), bin / "velm_host");
    fs::permissions(bin / "velm_host", fs::perms::owner_all);
    p.install_default_browser();
  }
  std::vector<std::string> host_argv() const { return {(bin / "velm_host").string()}; }
};

std::vector<pid_t> assistance_programs(pid_t host) { return descendants(host, "bun.exe"); }

const std::string connection = "{ requestId: crypto.randomUUID(), action: 'connection' }";
const std::string recover = "{ requestId: crypto.randomUUID(), action: 'connection', recover: true }";

std::string token_of(const json& answer) {
  if (!answer.contains("value")) return {};
  return json::parse(answer["value"]["body"].get<std::string>())["csrf"].get<std::string>();
}

TEST(DesktopAssistance, TheProgramStartsSignsInAndItsEndCancelsItsRequests) {
  desktop_with_assistance d;
  host provider(d.p, {VELM_BUN, "--no-env-file", VELM_PROVIDER_HELPER, d.program.string(), VELM_ACCOUNT_HOST});
  ASSERT_EQ(provider.line(120s), std::optional<std::string>("READY")) << provider.error_output();
  host h(d.p, d.host_argv());
  ASSERT_NO_FATAL_FAILURE(h.start());

  // The first connection starts the program; the page sees a token of the host's own, not its csrf.
  const auto first = h.invoke("assistance_request", connection);
  ASSERT_TRUE(first.contains("value")) << first.dump();
  EXPECT_EQ(first["value"]["status"], 200);
  const auto token = token_of(first);
  EXPECT_EQ(token.size(), 64u);
  const auto programs = assistance_programs(h.pid());
  ASSERT_EQ(programs.size(), 1u);

  // Sign-in: the page gets the fixed address, the stand-in browser the real one, once.
  const auto connect = h.invoke("assistance_request",
                                "{ requestId: '00000000-0000-4000-8000-000000000001', action: 'connect', csrf: '" + token +
                                    "', body: '{}' }");
  ASSERT_TRUE(connect.contains("value")) << connect.dump();
  EXPECT_EQ(json::parse(connect["value"]["body"].get<std::string>()),
            json({{"url", std::string("https://") + VELM_ACCOUNT_HOST + "/api/accounts/authorize"}}));
  const std::string open = "{ requestId: '00000000-0000-4000-8000-000000000001' }";
  EXPECT_EQ(h.invoke("assistance_open_authorization", open), json({{"value", nullptr}}));
  EXPECT_EQ(h.invoke("assistance_open_authorization", open), json({{"failure", "VELM_ASSISTANCE_HOST_UNAVAILABLE"}}));
  ASSERT_TRUE(wait_for([&] { return !d.p.urls_opened().empty(); }, 10s));
  const auto urls = d.p.urls_opened();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].rfind(std::string("https://") + VELM_ACCOUNT_HOST + "/api/accounts/authorize?", 0), 0u) << urls[0];
  provider.send("AUTHORIZE " + urls[0]);
  ASSERT_EQ(provider.line(30s), std::optional<std::string>("AUTHORIZED 200")) << provider.error_output();

  // An inference the provider holds is bound to the program; the program's death ends it.
  provider.send("CUE infer slow");
  ASSERT_EQ(provider.line(10s), std::optional<std::string>("CUED"));
  h.send("EVAL held globalThis.__held = __VELM_INVOKE__('assistance_request', { requestId: crypto.randomUUID(),"
         " action: 'infer', csrf: '" + token + "', body: JSON.stringify({ model: 'gpt-test', instructions: 'x', input: 'y' }) })"
         ".then((v) => ({ value: v }), (e) => ({ failure: e })); return true;");
  ASSERT_TRUE(h.eventually("return globalThis.__held !== undefined;"));
  ASSERT_EQ(::kill(programs[0], SIGKILL), 0);
  EXPECT_EQ(h.eval("return await globalThis.__held;", 10s), json({{"failure", "VELM_ASSISTANCE_HOST_UNAVAILABLE"}}));

  // Without recover nothing starts again; with it, after the second, a new program.
  EXPECT_EQ(h.invoke("assistance_request", connection), json({{"failure", "VELM_ASSISTANCE_HOST_UNAVAILABLE"}}));
  EXPECT_TRUE(wait_for([&] { return assistance_programs(h.pid()).empty(); }, 5s));
  EXPECT_TRUE(h.eventually("return (await __VELM_INVOKE__('assistance_request', " + recover + ").catch(() => null)) !== null;", 10s));
  const auto again = assistance_programs(h.pid());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0], programs[0]);
}

TEST(DesktopAssistance, ClosingTheWindowKillsAProgramDeafToItsInput) {
  desktop_with_assistance d;
  fs::copy_file(VELM_FAKE_PROGRAM, d.program / "bun.exe");
  std::ofstream(d.program / "native-assistance.mjs") << "ready\ndeaf\n";
  host h(d.p, d.host_argv());
  ASSERT_NO_FATAL_FAILURE(h.start());
  // The fake answers 404 to the connection: the start is what counts here.
  const auto answer = h.invoke("assistance_request", connection);
  EXPECT_EQ(answer["value"]["status"], 404) << answer.dump();
  const auto programs = assistance_programs(h.pid());
  ASSERT_EQ(programs.size(), 1u);
  const auto closed = std::chrono::steady_clock::now();
  h.send("CLOSE");
  ASSERT_EQ(h.wait_exit(30s), std::optional<int>(0)) << h.error_output();
  EXPECT_GE(std::chrono::steady_clock::now() - closed, 2s);
  EXPECT_NE(::kill(programs[0], 0), 0) << "the program outlived the host";
}

TEST(DesktopAssistance, TheAuthorSignsInChecksSendsReviewsAndAppliesInTheWorkshop) {
  desktop_with_assistance d;
  host provider(d.p, {VELM_BUN, "--no-env-file", VELM_PROVIDER_HELPER, d.program.string(), VELM_ACCOUNT_HOST});
  ASSERT_EQ(provider.line(120s), std::optional<std::string>("READY")) << provider.error_output();
  provider.send("PROPOSE");
  ASSERT_EQ(provider.line(10s), std::optional<std::string>("PROPOSING"));
  host h(d.p, d.host_argv());
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(assistance_steps::open_panel(h, "'Le chat dort.'"));
  // The host opens the provider's page in the stand-in browser; the author signs in there and checks.
  ASSERT_TRUE(assistance_steps::sign_in_and_check(h, provider, d.p)) << provider.error_output();
  // The passage is the editor's selection; the author allows edits, prepares, consents and sends.
  ASSERT_TRUE(h.eventually(assistance_steps::prepare_js));
  ASSERT_TRUE(h.eventually("return __press('Envoyer');"));
  ASSERT_TRUE(h.eventually("return document.querySelector('section.assistance-review') !== null;", 30s));

  // Review: keep the one change, apply, confirm.
  ASSERT_TRUE(h.eventually("return __tick('Retenir ce changement');"));
  ASSERT_TRUE(h.eventually("return __press('Appliquer les changements retenus…');"));
  ASSERT_TRUE(h.eventually("return __press('Confirmer les changements');"));
  ASSERT_TRUE(h.eventually(
      "return document.querySelector('.editor-host .cm-content').textContent === 'Un chat dort.';", 30s));

  // The newest saved moment is the one made before the proposal.
  ASSERT_TRUE(h.eventually("document.querySelector('.scene-link')?.click();"
                           " const tab = document.getElementById('work-tab-timeline'); tab?.click(); return tab !== null;"));
  EXPECT_TRUE(h.eventually(
      "const item = document.querySelector('.version-list li'); return item?.textContent.includes('Avant proposition') === true;",
      30s))
      << h.eval("return document.querySelector('#work-panel-content')?.innerText ?? '';").dump();
}

}  // namespace
