// The two sample works, installed beside the author's first work at the first opening, opened from
// the library panel of the real host and showing their texts in the editor.
#include <gtest/gtest.h>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

/// Clicks the enabled title button of the library whose title begins with `title`, opening the
/// library panel first; answers whether there was one.
std::string open_work(const std::string& title) {
  const json quoted = title;
  return "if (!document.querySelector('.library-panel')) { document.querySelector('.rail .universe-link').click(); return false; }"
         " const button = [...document.querySelectorAll('.library-panel .book-title')]"
         "   .find((b) => b.firstChild && b.firstChild.textContent.startsWith(" + quoted.dump() + ") && !b.disabled);"
         " if (!button) return false; button.click(); return true;";
}

/// Whether the writing view shows the work `title` with `text` in its editor.
std::string shows(const std::string& title, const std::string& text) {
  const json quoted_title = title;
  const json quoted_text = text;
  return "const content = document.querySelector('.editor-host .cm-content');"
         " const shown = document.querySelector('.writing-title');"
         " return content !== null && content.textContent.includes(" + quoted_text.dump() + ")"
         "   && shown !== null && shown.textContent.startsWith(" + quoted_title.dump() + ");";
}

/// The page once painted: two animation frames after the last change.
const std::string painted = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;";

TEST(DesktopSamples, BothSampleWorksOpenFromTheLibraryPanelAndShowTheirTexts) {
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(h.eventually(writing_view));
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"The Glass Archive", "Wren Okafor was drawing a window"},
      {"The Allotment Array", "EXT. FENWICK ALLOTMENTS - DUSK"},
  };
  for (const auto& [title, text] : samples) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(h.eventually(open_work(title), 60s)) << "no enabled library entry for " << title;
    ASSERT_TRUE(h.eventually(shows(title, text), 60s)) << "the writing view never showed " << text;
  }
  ASSERT_EQ(h.eval(painted), true);
  EXPECT_TRUE(screenshot("velm-desktop-samples.png"));
}

}  // namespace
