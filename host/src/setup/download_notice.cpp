/*
 * Picks the notice's wording from the page's language, which it learns by running a script in the
 * main window and showing the message from the script's callback.
 */
#include "setup/download_notice.hpp"

#include <nlohmann/json.hpp>

#include "commands/dispatch_command.hpp"

namespace velm::setup {

download_notice_text download_notice(const std::string& language, const std::string& name) {
  // Matches a prefix only: "en" and "en-GB" give English, an empty language gives French.
  if (language.rfind("en", 0) == 0) return {"File not saved", "The file \u201c" + name + "\u201d was not saved."};
  return {"Fichier non enregistr\u00e9", "Le fichier \u00ab\u00a0" + name + "\u00a0\u00bb n\u2019a pas \u00e9t\u00e9 enregistr\u00e9."};
}

void report_failed_download(platform::app& app, const std::string& name) {
  platform::window* main = app.find_window(commands::main_label);
  if (!main) return;
  main->evaluate_script("document.documentElement.lang", [&app, name](platform::script_result r) {
    std::string language;
    if (r.ok) {
      // Malformed JSON throws nothing here; it is no string, so the language stays empty.
      const auto parsed = nlohmann::json::parse(r.text, nullptr, false);
      if (parsed.is_string()) language = parsed.get<std::string>();
    }
    // Looked up again because the window may have closed while the script ran.
    platform::window* still_open = app.find_window(commands::main_label);
    if (!still_open) return;
    const auto notice = download_notice(language, name);
    still_open->show_message(notice.title, notice.text);
  });
}

}  // namespace velm::setup
