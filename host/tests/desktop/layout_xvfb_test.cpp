// The writing view in the real host window (under Xvfb and openbox) at its opening size and at
// the smallest size the window allows: every fixed piece inside the window and apart from the
// others, nothing wider than the window, the three fonts loaded, and French by default.
#include <gtest/gtest.h>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

/// What the page shows: its size, the fixed pieces out of the window or covering one another,
/// how wide the document is, the font faces and the languages.
const std::string layout = R"JS(
  await document.fonts.ready;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const pieces = [
    ...Array.from(document.querySelectorAll('.rail > *'), (e, i) => ['rail item ' + i, e]),
    ['home', document.querySelector('.atelier-home')],
    ['full screen', document.querySelector('.fullscreen-toggle')],
    ['title', document.querySelector('.writing-title')],
    ['location', document.querySelector('.writing-location')],
    ['save state', document.querySelector('.save-state')],
    ['panel', document.querySelector('.panel-slot.is-open .panel-header')],
  ].filter(([, e]) => e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
  const boxes = pieces.map(([name, e]) => [name, e.getBoundingClientRect()]).filter(([, r]) => r.width > 0 && r.height > 0);
  const outside = boxes.filter(([, r]) => r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5)
    .map(([name, r]) => name + ' ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(','));
  const covering = [];
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const [a, ra] = boxes[i], [b, rb] = boxes[j];
      /* An open panel lies over the writing area and its chrome; only the rail stays beside it. */
      const under = (a === 'panel' || b === 'panel') && !(a + b).includes('rail');
      if (!under && ra.left < rb.right - 1 && rb.left < ra.right - 1 && ra.top < rb.bottom - 1 && rb.top < ra.bottom - 1)
        covering.push(a + ' x ' + b);
    }
  const faces = {};
  for (const face of document.fonts) faces[face.family.replace(/"/g, '')] = face.status;
  return { size: [innerWidth, innerHeight], outside, covering, pieces: boxes.length,
           wider: document.documentElement.scrollWidth > innerWidth, faces,
           language: [navigator.language, document.documentElement.lang] };)JS";

/// Asks the window manager for `width` x `height` and waits until the page has that size.
json resized(host& h, int width, int height, const json& expected) {
  EXPECT_EQ(std::system(("xdotool windowsize " + visible_window() + " " + std::to_string(width) + " " +
                         std::to_string(height))
                            .c_str()),
            0);
  return h.settles_to("return [innerWidth, innerHeight];", expected, 20s);
}

void check_layout(host& h, const json& size, const std::string& shot) {
  json seen = h.eval(layout);
  ASSERT_FALSE(seen.contains("evalError")) << seen.dump();
  EXPECT_EQ(seen["size"], size);
  EXPECT_EQ(seen["outside"], json::array()) << seen.dump();
  EXPECT_EQ(seen["covering"], json::array()) << seen.dump();
  EXPECT_GE(seen["pieces"].get<int>(), 7) << seen.dump();
  EXPECT_EQ(seen["wider"], false);
  EXPECT_EQ(seen["faces"], json({{"IBM Plex Sans", "loaded"}, {"IBM Plex Serif", "loaded"}, {"IBM Plex Mono", "loaded"}}));
  EXPECT_EQ(seen["language"], json::array({"fr", "fr"}));
  EXPECT_TRUE(screenshot(shot));
}

TEST(DesktopLayout, TheWritingViewFitsTheOpeningAndTheSmallestWindow) {
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(h.eventually(writing_view));
  ASSERT_TRUE(h.eventually("return document.querySelector('.save-state.saved') !== null;"));
  ASSERT_EQ(h.eval("document.querySelector('.editor-host .cm-content').focus();"
                   " return document.execCommand('insertText', false, 'La pluie tombait depuis le matin.');"),
            true);

  {
    SCOPED_TRACE("the opening size");
    ASSERT_NO_FATAL_FAILURE(check_layout(h, {1280, 860}, "velm-desktop-layout-1280.png"));
  }
  {
    SCOPED_TRACE("the smallest window: a smaller request stops at the minimum");
    ASSERT_EQ(resized(h, 300, 300, {480, 480}), json({480, 480}));
    ASSERT_NO_FATAL_FAILURE(check_layout(h, {480, 480}, "velm-desktop-layout-480.png"));
    // With the plan open over the writing area.
    ASSERT_EQ(h.eval("document.querySelector('.rail .scene-link').click(); return true;"), true);
    ASSERT_TRUE(h.eventually("return document.querySelector('.panel-slot.is-open .panel-header') !== null;"));
    ASSERT_NO_FATAL_FAILURE(check_layout(h, {480, 480}, "velm-desktop-layout-480-plan.png"));
  }
}

}  // namespace
