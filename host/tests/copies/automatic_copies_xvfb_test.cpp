// Automatic copies in the real host: a prepared copy's code, a folder taken in the real chooser, the
// first copy written at once into slot A and opened by a reader that knows only the file layout, an
// edit copied into slot B, and a grant deleted by hand, which shows the folder as not accessible
// even after Allow.
#include <gtest/gtest.h>

#include "copy_chooser.hpp"
#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

/// Clicks the button of the copies panel that reads `label`; whether there was one, enabled.
std::string click(const std::string& label) {
  return "const button = [...document.querySelectorAll('#work-panel-content button')]"
         ".find((b) => b.textContent === " + json(label).dump() + " && !b.disabled);"
         " if (!button) return false; button.click(); return true;";
}

const std::string status_text =
    "return document.querySelector('.automatic-copies [role=\"status\"]')?.textContent ?? '';";

/// Whether the status line reads `text` and no action of the section runs.
std::string settled_on(const std::string& text) {
  return "const s = document.querySelector('.automatic-copies [role=\"status\"]');"
         " const stop = [...document.querySelectorAll('.automatic-copies button')].find((b) => b.textContent === 'Ne plus actualiser');"
         " return !!s && s.textContent.startsWith(" + json(text).dump() + ") && !!stop && !stop.disabled;";
}

/// Opens `file` with `code` through the layout-only reader of the copy format; answers its generation
/// and number of updates, or the reader's refusal.
std::string read_copy(const fs::path& file, const std::string& code) {
  return run("node --input-type=module -e \"import { readFileSync } from 'node:fs';"
             " import { readWorkCopy } from '" VELM_COPY_READER "';"
             " try { const c = readWorkCopy(new Uint8Array(readFileSync(process.argv[1])), process.argv[2]);"
             " console.log('opened', c.generation, c.updates.length > 0); } catch (e) { console.log('refused', e.message); }\" '" +
             file.string() + "' '" + code + "' 2>&1");
}

/// A screenshot of what the page shows now: two frames are drawn first, so the picture is not older
/// than the state just checked.
void painted_shot(host& h, const std::string& name) {
  EXPECT_EQ(h.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"), json(true));
  screenshot(name);
}

TEST(AutomaticCopiesOnTheDesktop, CopiesIntoAChosenFolderAndShowsALostGrant) {
  profile p;
  const fs::path target = p.root() / "home" / "velm-auto-copies";
  fs::create_directories(target);
  // A sibling sharing the prefix, so the chooser's entry does not complete the name with a "/".
  fs::create_directories(p.root() / "home" / "velm-auto-copies-too");
  const fs::path grants = p.root() / "config" / "app.velm.writer" / "copy-grants-v1";
  host h{p, chooser_host(p)};
  h.start();
  const std::string main_window = visible_window();
  ASSERT_FALSE(main_window.empty());
  ASSERT_TRUE(h.eventually(writing_view, 60s));

  ASSERT_EQ(h.eval("const content = document.querySelector('.editor-host .cm-content'); content.focus();"
                   " return document.execCommand('insertText', false, 'La marée montait.');"),
            json(true));
  ASSERT_TRUE(h.eventually("return document.querySelector('.save-state.saved') !== null;"));
  ASSERT_EQ(h.eval("document.querySelector('.rail .scene-link').click(); return true;"), json(true));
  ASSERT_TRUE(h.eventually(click("Garder une copie…")));
  ASSERT_TRUE(h.eventually(click("Préparer la copie")));
  ASSERT_TRUE(h.eventually("return document.querySelector('.archive-panel .pairing-code')?.value.startsWith('VELMR1.') === true;"));
  const std::string code = h.eval("return document.querySelector('.archive-panel .pairing-code').value;").get<std::string>();
  // Without the tick the folder cannot be chosen.
  EXPECT_EQ(h.eval(click("Choisir un dossier…")), json(false));
  ASSERT_EQ(h.eval("document.querySelector('.archive-panel .copy-tick input').click(); return true;"), json(true));
  ASSERT_EQ(h.eval(click("Choisir un dossier…")), json(true));
  ASSERT_TRUE(answer_chooser(main_window, target, "automatic-copies-chooser"));

  // The first copy is written at once, into slot A, and its code opens it.
  ASSERT_TRUE(h.eventually(settled_on("Copie actualisée"), 60s)) << h.eval(status_text);
  EXPECT_EQ(h.eval("return document.querySelector('.automatic-copies h4').textContent;"), json("velm-auto-copies"));
  EXPECT_EQ(h.eval("return document.querySelector('.automatic-copies time') !== null;"), json(true));
  painted_shot(h, "automatic-copies-ready.png");
  std::vector<fs::path> grant_files;
  for (const auto& entry : fs::directory_iterator(grants)) grant_files.push_back(entry.path());
  ASSERT_EQ(grant_files.size(), 1u);
  const std::string grant = grant_files[0].stem().string();
  const fs::path slot_a = target / ("Velm-" + grant + "-A.velm"), slot_b = target / ("Velm-" + grant + "-B.velm");
  ASSERT_TRUE(fs::exists(slot_a));
  EXPECT_FALSE(fs::exists(slot_b));
  EXPECT_EQ(read_copy(slot_a, code), "opened 2 true");

  // An edit: the next copy goes to slot B once the work rests, and slot A keeps the first.
  const std::string first = read_file(slot_a);
  ASSERT_EQ(h.eval("const content = document.querySelector('.editor-host .cm-content'); content.focus();"
                   " return document.execCommand('insertText', false, ' Puis elle redescendit.');"),
            json(true));
  ASSERT_TRUE(h.eventually(settled_on("Copie à actualiser"))) << h.eval(status_text);
  ASSERT_TRUE(wait_for([&] { return fs::exists(slot_b); }, 40s)) << h.eval(status_text);
  ASSERT_TRUE(h.eventually(settled_on("Copie actualisée"), 30s)) << h.eval(status_text);
  EXPECT_EQ(read_copy(slot_b, code), "opened 2 true");
  EXPECT_EQ(read_file(slot_a), first);

  // The grant deleted by hand: the next copy finds the folder not accessible, and Allow cannot mend it.
  fs::remove(grant_files[0]);
  ASSERT_EQ(h.eval("const content = document.querySelector('.editor-host .cm-content'); content.focus();"
                   " return document.execCommand('insertText', false, ' Encore.');"),
            json(true));
  ASSERT_TRUE(h.eventually(settled_on("Le dossier n’est pas accessible."), 40s)) << h.eval(status_text);
  // The section's buttons wait while Allow runs: its end is when they come back.
  ASSERT_EQ(h.eval("globalThis.__allowRan = false; const section = document.querySelector('.automatic-copies');"
                   " new MutationObserver(() => { if (section.querySelector('button:disabled')) globalThis.__allowRan = true; })"
                   ".observe(section, { subtree: true, attributes: true });" +
                   click("Autoriser le dossier")),
            json(true));
  ASSERT_TRUE(h.eventually("if (!globalThis.__allowRan) return false; " + settled_on("Le dossier n’est pas accessible."), 20s))
      << h.eval(status_text);
  EXPECT_EQ(h.eval("return [...document.querySelectorAll('.automatic-copies button')].map((b) => b.textContent);"),
            json({"Autoriser le dossier", "Choisir un autre dossier…", "Ne plus actualiser"}));
  painted_shot(h, "automatic-copies-not-accessible.png");

  // Stopping forgets the folder; the files already written stay in it.
  ASSERT_EQ(h.eval(click("Ne plus actualiser")), json(true));
  ASSERT_TRUE(h.eventually("return document.querySelector('.automatic-copies h4') === null"
                           " && [...document.querySelectorAll('.automatic-copies button')].some((b) => b.textContent === 'Choisir un dossier…');"));
  EXPECT_EQ(read_copy(slot_a, code), "opened 2 true");
  EXPECT_EQ(read_copy(slot_b, code), "opened 2 true");
}

}  // namespace
