// The manuscript editor of the real host driven with real keys (xdotool under Xvfb and openbox,
// with the French keyboard layout): typing, accents composed with dead keys, selection with
// Shift and the arrows, undo and redo with the keys and the rail buttons, and the text kept
// across a reload of the page.
#include "../host_driver/host_driver.hpp"

namespace {

using namespace velm::test;

const std::string writing_view =
    "return globalThis.__VELM_CLOSE_HANDLER_READY__ === true &&"
    " document.querySelector('.editor-host .cm-content') !== null;";

// The scene as the editor shows it, one entry per line, and what is selected.
const std::string scene_lines =
    "return Array.from(document.querySelectorAll('.editor-host .cm-line'), (line) => line.textContent);";
const std::string selected = "return getSelection().toString();";

void keys(const std::string& names) {
  ASSERT_EQ(std::system(("xdotool key --clearmodifiers --delay 30 " + names).c_str()), 0) << names;
}

void type(const std::string& text) {
  ASSERT_EQ(text.find('\''), std::string::npos);
  ASSERT_EQ(std::system(("xdotool type --clearmodifiers --delay 30 -- '" + text + "'").c_str()), 0) << text;
}

/// Waits until the page answers `expected` to `body` (keys reach the page asynchronously); the
/// last answer otherwise.
json settles_to(host& h, const std::string& body, const json& expected) {
  json last;
  for (int i = 0; i < 100; ++i) {
    last = h.eval(body);
    if (last == expected) break;
    std::this_thread::sleep_for(50ms);
  }
  return last;
}

/// The Writer's undo manager gathers the changes of half a second into one step: a pause a
/// little longer starts the next step.
void next_undo_step() { std::this_thread::sleep_for(700ms); }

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

  // Plain keys, the layout's own accented keys, and a circumflex composed from a dead key.
  ASSERT_NO_FATAL_FAILURE(type("Une f"));
  ASSERT_NO_FATAL_FAILURE(keys("dead_circumflex e"));
  ASSERT_NO_FATAL_FAILURE(type("te à Paris"));
  ASSERT_NO_FATAL_FAILURE(keys("Return"));
  ASSERT_NO_FATAL_FAILURE(type("Le soir, déjà."));
  EXPECT_EQ(settles_to(h, scene_lines, {"Une fête à Paris", "Le soir, déjà."}),
            json({"Une fête à Paris", "Le soir, déjà."}));

  // Shift and the arrows select; typing replaces the selection.
  next_undo_step();
  ASSERT_NO_FATAL_FAILURE(keys("shift+Left shift+Left shift+Left shift+Left shift+Left"));
  EXPECT_EQ(settles_to(h, selected, "déjà."), "déjà.");
  ASSERT_NO_FATAL_FAILURE(type("demain."));
  EXPECT_EQ(settles_to(h, scene_lines, {"Une fête à Paris", "Le soir, demain."}),
            json({"Une fête à Paris", "Le soir, demain."}));

  // Undo takes back the replacement and brings back its selection; redo puts it back.
  next_undo_step();
  ASSERT_NO_FATAL_FAILURE(keys("ctrl+z"));
  EXPECT_EQ(settles_to(h, scene_lines, {"Une fête à Paris", "Le soir, déjà."}),
            json({"Une fête à Paris", "Le soir, déjà."}));
  EXPECT_EQ(settles_to(h, selected, "déjà."), "déjà.");
  ASSERT_NO_FATAL_FAILURE(keys("ctrl+shift+z"));
  EXPECT_EQ(settles_to(h, scene_lines, {"Une fête à Paris", "Le soir, demain."}),
            json({"Une fête à Paris", "Le soir, demain."}));

  // A selection over a whole line from its end, deleted, then the rail buttons.
  next_undo_step();
  ASSERT_NO_FATAL_FAILURE(keys("ctrl+Home End shift+Home"));
  EXPECT_EQ(settles_to(h, selected, "Une fête à Paris"), "Une fête à Paris");
  ASSERT_NO_FATAL_FAILURE(keys("BackSpace"));
  EXPECT_EQ(settles_to(h, scene_lines, {"", "Le soir, demain."}), json({"", "Le soir, demain."}));
  ASSERT_NO_FATAL_FAILURE(click_button(h, "Annuler"));
  EXPECT_EQ(settles_to(h, scene_lines, {"Une fête à Paris", "Le soir, demain."}),
            json({"Une fête à Paris", "Le soir, demain."}));
  ASSERT_NO_FATAL_FAILURE(click_button(h, "Rétablir"));
  EXPECT_EQ(settles_to(h, scene_lines, {"", "Le soir, demain."}), json({"", "Le soir, demain."}));
  ASSERT_NO_FATAL_FAILURE(click_button(h, "Annuler"));
  EXPECT_EQ(settles_to(h, scene_lines, {"Une fête à Paris", "Le soir, demain."}),
            json({"Une fête à Paris", "Le soir, demain."}));

  // What the editor shows is what the Writer saved: a reload reads it back from the journal.
  ASSERT_TRUE(h.eventually("return document.querySelector('.save-state').classList.contains('saved');"));
  ASSERT_EQ(h.eval("globalThis.__velmBeforeReload = true; setTimeout(() => location.reload(), 0); return true;"), true);
  ASSERT_TRUE(h.eventually("return !globalThis.__velmBeforeReload && document.readyState === 'complete' && " +
                           writing_view.substr(7)));
  EXPECT_EQ(settles_to(h, scene_lines, {"Une fête à Paris", "Le soir, demain."}),
            json({"Une fête à Paris", "Le soir, demain."}));
  EXPECT_EQ(std::system("import -window root /tmp/velm-desktop-editor.png"), 0);
}

}  // namespace
