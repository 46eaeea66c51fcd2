// The kept reader in the real host under a display: the command answers the file beside the
// executable, and the page's reader panel verifies it against its built-in descriptor and saves it.
// A host whose "recovery" folder holds another file refuses it, and the panel says so.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

fs::path shipped_reader() { return fs::path(default_host_program()).parent_path() / "recovery" / "index.html"; }

/// Opens the reader panel through the copies panel's fold and clicks its button.
const std::string keep_reader =
    "const button = (text) => [...document.querySelectorAll('#work-panel-content button')].find((b) => b.textContent === text);"
    " const settle = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
    " document.querySelector('.rail .scene-link').click(); await settle();"
    " button('Garder une copie…').click(); await settle();"
    " document.querySelector('#work-panel-content details').open = true; await settle();"
    " button('Lecteur de secours…').click(); await settle();"
    " document.querySelector('.recovery-reader button.add-chapter').click();"
    " return true;";

const std::string panel_text = "return document.querySelector('.recovery-reader')?.innerText ?? '';";

/// A copy of the test host in a folder of its own, its "recovery" folder holding `reader`.
struct moved_host {
  fs::path folder;
  fs::path program;
  explicit moved_host(const profile& p, const std::string& reader) : folder(p.root() / "app") {
    fs::create_directories(folder / "recovery");
    program = folder / fs::path(default_host_program()).filename();
    fs::copy_file(default_host_program(), program);
    std::ofstream(folder / "recovery" / "index.html", std::ios::binary) << reader;
  }
};

}  // namespace

TEST(RecoveryReaderDesktop, TheHostAnswersTheShippedReaderAndThePageKeepsIt) {
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(h.eventually(writing_view));
  const std::string reader = read_file(shipped_reader());
  ASSERT_FALSE(reader.empty());
  const json answer = h.invoke("velm_recovery_reader");
  ASSERT_TRUE(answer.contains("value")) << answer.dump().substr(0, 200);
  EXPECT_TRUE(answer["value"].get<std::string>() == reader);

  ASSERT_EQ(h.eval(keep_reader), true);
  EXPECT_EQ(h.settles_to("return document.querySelector('.recovery-reader [role=\"status\"]')?.textContent ?? '';",
                         "Lecteur de secours enregistré.", 20s),
            "Lecteur de secours enregistré.");
  const fs::path kept = p.downloads() / "VELM-lecteur.html";
  ASSERT_TRUE(wait_for([&] {
    std::error_code ignored;
    return fs::exists(kept, ignored) && fs::file_size(kept, ignored) == reader.size();
  }));
  EXPECT_TRUE(read_file(kept) == reader);
  h.send("CLOSE");
  EXPECT_EQ(h.wait_exit(30s), std::optional<int>(0));
}

TEST(RecoveryReaderDesktop, AHostBesideAnotherReaderRefusesIt) {
  profile p;
  std::string changed = read_file(shipped_reader());
  ASSERT_FALSE(changed.empty());
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'a' ? 'b' : 'a';
  moved_host moved(p, changed);
  host h(p, {moved.program.string()});
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_TRUE(h.eventually(writing_view));
  EXPECT_EQ(h.invoke("velm_recovery_reader"), json({{"failure", "VELM_RECOVERY_READER_UNAVAILABLE"}}));

  ASSERT_EQ(h.eval(keep_reader), true);
  EXPECT_TRUE(h.eventually("return document.querySelector('.recovery-reader [role=\"alert\"]')?.textContent ==="
                           " 'Le lecteur de secours n’a pas pu être fourni. Votre ouvrage n’est pas touché.';",
                           20s))
      << h.eval(panel_text).dump();
  EXPECT_FALSE(fs::exists(p.downloads() / "VELM-lecteur.html"));
  h.send("CLOSE");
  EXPECT_EQ(h.wait_exit(30s), std::optional<int>(0));
}
