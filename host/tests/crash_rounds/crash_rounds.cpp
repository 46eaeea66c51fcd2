// Crash rounds: the desktop host killed with SIGKILL at random moments while real keys are typed.
// After every restart the work must open, and every text the page showed as saved before the kill
// must be there. Not part of `make test` (see `make soak`): CRASH_ROUNDS rounds (20 unless told),
// CRASH_SEED to replay a failing run; each failure prints its round and seed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

// One look at the page: whether it shows the work as saved, and the scene's text at that moment.
const std::string look =
    "const state = document.querySelector('.save-state');"
    " const text = Array.from(document.querySelectorAll('.editor-host .cm-line'), (l) => l.textContent).join('\\n');"
    " return { saved: !!state && state.classList.contains('saved'), text };";

unsigned long env_number(const char* name, unsigned long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoul(value, nullptr, 10) : fallback;
}

std::string words(std::mt19937& random, int count) {
  static const char* pool[] = {"la", "nuit", "tombe", "sur", "le", "port", "et", "Anne", "attend", "encore"};
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(pool[random() % std::size(pool)]) + " ";
  return out;
}

TEST(CrashRounds, SavedTextSurvivesAKill) {
  const unsigned long rounds = env_number("CRASH_ROUNDS", 20);
  const unsigned long seed = env_number("CRASH_SEED", std::random_device{}());
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  std::printf("crash rounds: %lu, seed %lu\n", rounds, seed);

  profile p;
  std::string saved_before;  // the last text shown as saved before the last kill
  unsigned long kills = 0;
  for (unsigned long round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
    host h(p);
    ASSERT_NO_FATAL_FAILURE(h.start());
    ASSERT_TRUE(h.eventually(writing_view, 60s)) << "the work did not open after a kill";
    const std::string window = visible_window();
    ASSERT_FALSE(window.empty());

    // Typing only appends, so what was saved must lead the text that opens.
    const json opened = h.eval(look);
    ASSERT_TRUE(opened.contains("text")) << opened.dump();
    const std::string text = opened["text"];
    ASSERT_EQ(text.substr(0, saved_before.size()), saved_before)
        << "text shown as saved was lost: had \"" << saved_before << "\", opened \"" << text << "\"";

    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + window).c_str()), 0);
    ASSERT_TRUE(h.eventually("const e = document.querySelector('.editor-host .cm-content'); e.focus();"
                             " const s = getSelection(); s.selectAllChildren(e); s.collapseToEnd();"
                             " return document.activeElement === e;"));
    const std::string typed = words(random, 6 + static_cast<int>(random() % 10));
    std::thread typist([typed] {
      (void)std::system(("xdotool type --delay 25 '" + typed + "' 2>/dev/null").c_str());
    });
    // The kill comes at a random moment: before, during or after the save that follows the keys.
    const auto typing_ms = static_cast<unsigned>(typed.size()) * 25;
    const auto kill_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % (typing_ms + 1000));
    std::string last_saved = text;
    while (std::chrono::steady_clock::now() < kill_at) {
      const json now = h.eval(look, 10s);
      if (now.value("saved", false)) last_saved = now["text"];
    }
    kill(h.pid(), SIGKILL);
    ++kills;
    std::printf("round %lu: opened %zu bytes, typing %zu, killed with %zu shown as saved\n", round, text.size(),
                typed.size(), last_saved.size());
    typist.join();
    ASSERT_TRUE(h.wait_exit(15s).has_value());
    saved_before = last_saved;
  }
  // The last restart's check is the one of a final round that only opens the work.
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(h.eventually(writing_view, 60s));
  const std::string text = h.eval(look)["text"];
  EXPECT_EQ(text.substr(0, saved_before.size()), saved_before);
  std::printf("crash rounds: %lu kills, every saved text there, final text %zu bytes\n", kills, text.size());
}

}  // namespace
