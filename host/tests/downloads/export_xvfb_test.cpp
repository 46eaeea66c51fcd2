// The export panel in the real host under a display: each of its buttons hands the open work to
// the Downloads folder under the work's safe name, with the bytes the writers make of it.
#include <algorithm>

#include <gtest/gtest.h>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

// Directory iteration has no set order, so the names are sorted to let callers compare the result
// with `==` against another sorted list. Every entry counts, so a stray or half-written file under
// another name breaks that equality.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// A page body that clicks the button of `selector` whose text is `label`; whether there was one.
std::string click(const std::string& selector, const std::string& label) {
  // `json(...).dump()` turns each text into a quoted, escaped script literal. The label must equal
  // the whole button text, and a disabled button counts as absent, so a polling caller tries again
  // until the click goes through.
  return "const button = Array.from(document.querySelectorAll(" + json(selector).dump() +
         ")).find((b) => b.textContent === " + json(label).dump() +
         " && !b.disabled); if (!button) return false; button.click(); return true;";
}

/// The panel's feedback lines, joined by "|".
const std::string feedback =
    "Array.from(document.querySelectorAll('.document-export > .panel-feedback'), (p) => p.textContent).join('|')";

TEST(DesktopExport, EachButtonSavesTheWorkUnderItsSafeName) {
  // Declared before the host so that it is destroyed after it: the program ends before its folders
  // are removed.
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(h.eventually(writing_view, 60s));
  const fs::path folder = p.downloads();

  // Text typed into the first scene, as the editor takes typed input.
  ASSERT_EQ(h.eval("const content = document.querySelector('.editor-host .cm-content'); content.focus();"
                   " document.execCommand('insertText', false, 'Elle attend.\\tLà.'); return content.textContent;"),
            "Elle attend.\tLà.");
  ASSERT_EQ(h.eval("document.querySelector('.rail .scene-link').click(); return true;"), true);
  ASSERT_TRUE(h.eventually(click("#work-panel-content button", "Exporter le texte…")));
  ASSERT_TRUE(h.eventually("return document.querySelector('.document-export') !== null;"));

  // Both texts are compared byte for byte below, so line ends and the typed tab matter. Markdown
  // closes with a blank line, while Fountain ends right after the last word.
  const std::string markdown =
      "<!-- VELM manuscript format 1 -->\n# Nouvel ouvrage\n\n## Chapitre I\n\n### Première scène\n\nElle attend.\tLà.\n\n";
  const std::string fountain = "Title: Nouvel ouvrage\n\n# Chapitre I\n\n## Première scène\n\nElle attend.\tLà.";
  struct { std::string label, name; } files[] = {
      {"Markdown (.md)", "Nouvel ouvrage.md"},
      {"Word (.docx)", "Nouvel ouvrage.docx"},
      {"Fountain (.fountain)", "Nouvel ouvrage.fountain"},
  };
  std::vector<std::string> landed;
  // `landed` grows by one name a turn and is compared with the whole folder, so each export must
  // add exactly its own file and leave the earlier ones. Sorting is needed because "Nouvel
  // ouvrage.docx" comes before "Nouvel ouvrage.md" although it is saved second.
  for (const auto& file : files) {
    SCOPED_TRACE(file.label);
    ASSERT_TRUE(h.eventually(click(".document-export button", file.label)));
    landed.push_back(file.name);
    std::sort(landed.begin(), landed.end());
    ASSERT_TRUE(wait_for([&] { return names_in(folder) == landed; }, 30s)) << names_in(folder).size();
    // The message is the same for all three formats, so it cannot tell which export finished; the
    // folder check above does that.
    ASSERT_TRUE(h.eventually("return " + feedback + " === 'Votre copie de lecture est prête.';")) << h.eval("return " + feedback + ";");
  }
  // The printable screenplay, saved from its reading view.
  ASSERT_TRUE(h.eventually(click(".document-export button", "Lire le scénario mis en page")));
  ASSERT_TRUE(h.eventually(click(".screenplay-dialog button", "Enregistrer la page (.html)")));
  landed.push_back("Nouvel ouvrage.html");
  std::sort(landed.begin(), landed.end());
  ASSERT_TRUE(wait_for([&] { return names_in(folder) == landed; }, 30s)) << names_in(folder).size();
  const std::string page = read_file(folder / "Nouvel ouvrage.html");
  // `rfind` from position 0 is a prefix test: the page must begin with these bytes.
  EXPECT_EQ(page.rfind("<!doctype html><html lang=\"fr\">", 0), 0u);
  // The tab of the scene appears here as four spaces, unlike in the other three formats.
  EXPECT_NE(page.find("<section class=\"title-page\"><p>Nouvel ouvrage</p></section><section class=\"script-page\">"
                      "<p class=\"action\">Elle attend.    Là.</p>"),
            std::string::npos);

  EXPECT_EQ(read_file(folder / "Nouvel ouvrage.md"), markdown);
  EXPECT_EQ(read_file(folder / "Nouvel ouvrage.fountain"), fountain);

  const fs::path docx = folder / "Nouvel ouvrage.docx";
  EXPECT_NE(run("unzip -t '" + docx.string() + "'").find("No errors detected"), std::string::npos);
  // Prints one JSON list: a style and text pair for each paragraph, then the page width and height
  // in twips, twentieths of a point. 11906 by 16838 is A4.
  const std::string paragraphs = run(
      "/usr/bin/python3 -c 'import docx, json, sys; d = docx.Document(sys.argv[1]); s = d.sections[0];"
      " print(json.dumps([[p.style.name, p.text] for p in d.paragraphs] + [[s.page_width.twips, s.page_height.twips]]))' '" +
      docx.string() + "'");
  EXPECT_EQ(json::parse(paragraphs), json::parse(R"([["Title", "Nouvel ouvrage"], ["Heading 1", "Chapitre I"],
      ["Heading 2", "Première scène"], ["Normal", "Elle attend.\tLà."], [11906, 16838]])"));
}

}  // namespace
