// The manuscript editor of the real host driven with real keys (xdotool under Xvfb and openbox,
// with the French keyboard layout): typing, accents composed with dead keys, selection with
// Shift and the arrows, undo and redo with the keys and the rail buttons, and the text kept
// across a reload of the page.
#include <cctype>

#include <gtest/gtest.h>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

// The scene as the editor shows it, one entry per line, and what is selected.
const std::string scene_lines =
    "return Array.from(document.querySelectorAll('.editor-host .cm-line'), (line) => line.textContent);";
const std::string selected = "return getSelection().toString();";

/// Counts the keys the page has taken (a key's release comes after the page handled its press) and
/// when the last one came, so each key is sent only once the one before had its effect.
const std::string count_keys =
    "if (!globalThis.__velmKeys) { globalThis.__velmKeys = { n: 0, at: 0 };"
    " addEventListener('keyup', (e) => { if (!['Shift', 'Control', 'Alt', 'AltGraph', 'Meta'].includes(e.key))"
    " { __velmKeys.n += 1; __velmKeys.at = performance.now(); } }, true); } return __velmKeys.n;";

/// Sends each key (xdotool key names, e.g. "shift+Left") on its own, waiting for its effect.
void keys(host& h, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    const json before = h.eval(count_keys);
    ASSERT_TRUE(before.is_number()) << before.dump();
    ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + name).c_str()), 0) << name;
    ASSERT_TRUE(h.eventually("return __velmKeys.n > " + before.dump() + ";", 20s)) << "the page never took " << name;
  }
}

/// The key names that type `text` on the French layout (each character a key of its own there).
std::vector<std::string> key_names(const std::string& text) {
  static const std::vector<std::pair<std::string, std::string>> named = {
      {" ", "space"}, {",", "comma"}, {".", "period"}, {"é", "eacute"}, {"à", "agrave"}};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < text.size();) {
    bool found = false;
    for (const auto& [character, name] : named) {
      if (text.compare(i, character.size(), character) == 0) {
        names.push_back(name);
        i += character.size();
        found = true;
        break;
      }
    }
    if (found) continue;
    const char c = text[i++];
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << "no key name for " << c;
    names.emplace_back(1, c);
  }
  return names;
}

void type(host& h, const std::string& text) { keys(h, key_names(text)); }

/// The Writer's undo manager gathers the changes of half a second into one step: once the page's
/// last key is longer ago than that, the next change starts a new step.
void next_undo_step(host& h) {
  ASSERT_TRUE(h.eventually("return performance.now() - globalThis.__velmKeys.at > 600;", 20s));
}

/// Presses `key` until the scene reads `expected` (at most `presses` times): on a busy machine a
/// pause between two typed keys can make one typed word two undo steps.
json press_until(host& h, const std::string& key, const json& expected, int presses = 8) {
  json lines;
  for (int i = 0; i < presses && lines != expected; ++i) {
    keys(h, {key});
    if (testing::Test::HasFatalFailure()) break;
    lines = h.eval(scene_lines);
  }
  return lines;
}

/// Clicks the rail button named `label` with the mouse, at its place in the window.
void click_button(host& h, const std::string& label) {
  json at = h.eval("const b = document.querySelector('.undo-group button[aria-label=\"" + label +
                   "\"]'); if (!b || b.disabled) return null; const r = b.getBoundingClientRect();"
                   " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  ASSERT_TRUE(at.is_array()) << label << " is missing or disabled: " << at.dump();
  const std::string command = "xdotool mousemove --window " + visible_window() + " " + std::to_string(at[0].get<int>()) +
                              " " + std::to_string(at[1].get<int>()) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(DesktopEditor, TypesSelectsUndoesAndRedoesWithRealKeys) {
  // A French keyboard: the accented letters are keys of their own and the dead keys compose.
  ASSERT_EQ(std::system("setxkbmap fr"), 0);
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(h.eventually(writing_view));
  const std::string id = visible_window();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + id).c_str()), 0);
  // The scene of a new work is empty and takes the focus by itself.
  ASSERT_TRUE(h.eventually("return document.activeElement === document.querySelector('.editor-host .cm-content');"))
      << h.eval("return document.activeElement && document.activeElement.className;").dump();

  ASSERT_TRUE(h.eval(count_keys).is_number());
  const json typed = {"Une fête à Paris", "Le soir, déjà."};
  const json replaced = {"Une fête à Paris", "Le soir, demain."};
  const json deleted = {"", "Le soir, demain."};

  // Plain keys, the layout's own accented keys, and a circumflex composed from a dead key.
  ASSERT_NO_FATAL_FAILURE(type(h, "Une f"));
  ASSERT_NO_FATAL_FAILURE(keys(h, {"dead_circumflex", "e"}));
  ASSERT_NO_FATAL_FAILURE(type(h, "te à Paris"));
  ASSERT_NO_FATAL_FAILURE(keys(h, {"Return"}));
  ASSERT_NO_FATAL_FAILURE(type(h, "Le soir, déjà."));
  EXPECT_EQ(h.settles_to(scene_lines, typed), typed);

  // Shift and the arrows select; typing replaces the selection.
  ASSERT_NO_FATAL_FAILURE(next_undo_step(h));
  ASSERT_NO_FATAL_FAILURE(keys(h, {"shift+Left", "shift+Left", "shift+Left", "shift+Left", "shift+Left"}));
  EXPECT_EQ(h.settles_to(selected, "déjà."), "déjà.");
  ASSERT_NO_FATAL_FAILURE(type(h, "demain."));
  EXPECT_EQ(h.settles_to(scene_lines, replaced), replaced);

  // Undo takes back the replacement and brings back its selection; redo puts it back.
  ASSERT_NO_FATAL_FAILURE(next_undo_step(h));
  EXPECT_EQ(press_until(h, "ctrl+z", typed), typed);
  EXPECT_EQ(h.settles_to(selected, "déjà."), "déjà.");
  EXPECT_EQ(press_until(h, "ctrl+shift+z", replaced), replaced);

  // A selection over a whole line from its end, deleted, then the rail buttons.
  ASSERT_NO_FATAL_FAILURE(next_undo_step(h));
  ASSERT_NO_FATAL_FAILURE(keys(h, {"ctrl+Home", "End", "shift+Home"}));
  EXPECT_EQ(h.settles_to(selected, "Une fête à Paris"), "Une fête à Paris");
  ASSERT_NO_FATAL_FAILURE(keys(h, {"BackSpace"}));
  EXPECT_EQ(h.settles_to(scene_lines, deleted), deleted);
  ASSERT_NO_FATAL_FAILURE(click_button(h, "Annuler"));
  EXPECT_EQ(h.settles_to(scene_lines, replaced), replaced);
  ASSERT_NO_FATAL_FAILURE(click_button(h, "Rétablir"));
  EXPECT_EQ(h.settles_to(scene_lines, deleted), deleted);
  ASSERT_NO_FATAL_FAILURE(click_button(h, "Annuler"));
  EXPECT_EQ(h.settles_to(scene_lines, replaced), replaced);

  // What the editor shows is what the Writer saved: a reload reads it back from the journal.
  ASSERT_TRUE(h.eventually("return document.querySelector('.save-state').classList.contains('saved');"));
  ASSERT_EQ(h.eval("globalThis.__velmBeforeReload = true; setTimeout(() => location.reload(), 0); return true;"), true);
  ASSERT_TRUE(h.eventually("return !globalThis.__velmBeforeReload && document.readyState === 'complete' && " +
                           writing_view.substr(7)));
  EXPECT_EQ(h.settles_to(scene_lines, replaced), replaced);
  EXPECT_TRUE(screenshot("velm-desktop-editor.png"));
}

}  // namespace
