// Tells the author, in the interface's language, that a file the page handed out was not saved
// (the page itself was told the save succeeded once the file left it).
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace velm::setup {

struct download_notice_text {
  std::string title, text;
};

/// The notice for `name` in `language` (the page's document language: "en…" is English, anything
/// else French, the interface's default).
download_notice_text download_notice(const std::string& language, const std::string& name);

/// Shows the notice over the main window, in the language the page shows. Main thread.
void report_failed_download(platform::app& app, const std::string& name);

}  // namespace velm::setup
