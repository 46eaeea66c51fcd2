// The folder chooser of the copy commands as the display tests drive it: the host started so that GTK's
// chooser can draw and starts in the home folder, and a folder typed into the chooser once it shows.
#pragma once

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "desktop_driver.hpp"

namespace velm::test {

/// The host for the chooser. The profile hides the system's data folders, and GTK's chooser aborts
/// when it cannot draw its icons without the MIME database there: this host gets them back. The
/// chooser starts in the host's working folder (the home) rather than in the list of recent files,
/// where a typed folder is not taken.
inline std::vector<std::string> chooser_host(const profile& p) {
  fs::create_directories(p.root() / "config" / "glib-2.0" / "settings");
  std::ofstream(p.root() / "config" / "glib-2.0" / "settings" / "keyfile")
      << "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n";
  return {"/bin/sh", "-c", "cd \"$0\" && exec env GSETTINGS_BACKEND=keyfile XDG_DATA_DIRS=/usr/local/share:/usr/share \"$1\"",
          (p.root() / "home").string(), default_host_program()};
}

/// Waits for the chooser over `main_window`, types `folder` into its location entry and takes it.
/// Answers whether the chooser showed.
inline bool answer_chooser(const std::string& main_window, const fs::path& folder, const std::string& shot) {
  std::string dialog;
  EXPECT_TRUE(wait_for([&] {
    dialog = run("xdotool search --onlyvisible --name '^VELM$' 2>/dev/null | grep -vx " + main_window + " | head -n 1");
    return !dialog.empty();
  })) << "the chooser never showed";
  if (dialog.empty()) return false;
  EXPECT_EQ(std::system(("xdotool windowactivate --sync " + dialog + " key --clearmodifiers ctrl+l").c_str()), 0);
  EXPECT_EQ(std::system(("xdotool type --delay 10 '" + folder.string() + "'").c_str()), 0);
  screenshot(shot + ".png");
  // The entry's completion list shows a while after typing; a Return that arrives while it shows
  // only closes it. So Return again, for as long as the chooser is still up.
  const auto showing = [&] {
    return !run("xdotool search --onlyvisible --name '^VELM$' 2>/dev/null | grep -x " + dialog).empty();
  };
  for (int attempt = 0; attempt < 5 && showing(); ++attempt) {
    EXPECT_EQ(std::system("xdotool key Return"), 0);
    if (wait_for([&] { return !showing(); }, std::chrono::seconds(5))) break;
  }
  screenshot(shot + "-after.png");
  EXPECT_FALSE(showing()) << "the chooser did not take the folder";
  return true;
}

}  // namespace velm::test
