/*
 * Checks the texts and verdicts the setup code hands to the webview and to the user, comparing
 * them with literal strings so that a change of wording or spacing shows up. The tests call free
 * functions with plain values, start no window and keep no state between them; what they share is
 * one sample release id. Where there are many inputs, a table of cases is walked in a loop, and
 * the trace names the row, so a failed EXPECT reports its case and the remaining rows still run.
 */
#include "setup/app_setup.hpp"
#include "setup/download_notice.hpp"
#include "setup/page_globals.hpp"
#include "setup/window_guards.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vs = velm::setup;
using velm::platform::decision;
using velm::platform::navigation_request;

namespace {

// 64 lower-case characters, the form that ReleaseIdOf expects to be accepted; 63 of them, or 64
// capitals, must give no id.
const std::string release(64, 'c');

// Compares the whole script, so the order of the five globals, the single space between statements
// and the closing semicolon all count. Each property must be neither writable nor configurable,
// which stops a later page script from assigning or redefining it.
TEST(PageGlobalsScript, ExactText) {
  EXPECT_EQ(vs::page_globals_script(release, "wss://relay.example/relay", true),
            "Object.defineProperty(globalThis, '__VELM_PACKAGED_RELEASE__', { value: '" + release +
                "', writable: false, configurable: false }); "
                "Object.defineProperty(globalThis, '__VELM_NATIVE_RELAY__', { value: 'wss://relay.example/relay', "
                "writable: false, configurable: false }); "
                "Object.defineProperty(globalThis, '__VELM_NATIVE_ASSISTANCE__', { value: 'desktop', writable: false, "
                "configurable: false }); "
                "Object.defineProperty(globalThis, '__VELM_NATIVE_COPIES__', { value: true, writable: false, "
                "configurable: false }); "
                "Object.defineProperty(globalThis, '__VELM_NATIVE_EXPORT__', { value: false, writable: false, "
                "configurable: false });");
}

// Without a relay the global must still be defined, holding an empty string. The copies flag
// follows the third argument, while the export flag is false here and in ExactText alike.
TEST(PageGlobalsScript, NoRelayAndNoCopies) {
  const auto script = vs::page_globals_script(release, "", false);
  EXPECT_NE(script.find("'__VELM_NATIVE_RELAY__', { value: '', "), std::string::npos);
  EXPECT_NE(script.find("'__VELM_NATIVE_COPIES__', { value: false, "), std::string::npos);
  EXPECT_NE(script.find("'__VELM_NATIVE_EXPORT__', { value: false, "), std::string::npos);
  // The script has to stay on one line, and the space that separates statements must not follow
  // the last one.
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_NE(script.back(), ' ');
}

TEST(AllowNavigation, OnlyTheOwnOrigin) {
  struct {
    const char* url;
    const char* scheme;
    std::optional<std::string> host;
    decision expected;
  } cases[] = {
      {"velm://localhost/index.html", "velm", "localhost", decision::allow},
      {"velm://localhost/", "velm", "localhost", decision::allow},
      {"velm://localhost", "velm", "localhost", decision::allow},
      {"velm://localhost/other/path?q=1#part", "velm", "localhost", decision::allow},
      {"velm://localhost?q", "velm", "localhost", decision::allow},
      {"velm://localhost#f", "velm", "localhost", decision::allow},
      {"velm://localhost:8080/", "velm", "localhost", decision::refuse},
      {"velm://user@localhost/", "velm", "localhost", decision::refuse},
      {"velm://user:pw@localhost/", "velm", "localhost", decision::refuse},
      {"velm://localhost.example.org/", "velm", "localhost.example.org", decision::refuse},
      {"velm://other/", "velm", "other", decision::refuse},
      {"velm:///index.html", "velm", std::nullopt, decision::refuse},
      {"http://localhost/", "http", "localhost", decision::refuse},
      {"https://localhost/", "https", "localhost", decision::refuse},
      {"https://example.org/", "https", "example.org", decision::refuse},
      {"https://tauri.localhost/", "https", "tauri.localhost", decision::refuse},
      {"about:blank", "about", std::nullopt, decision::refuse},
      {"data:text/html,hi", "data", std::nullopt, decision::refuse},
      {"file:///etc/passwd", "file", std::nullopt, decision::refuse},
      {"javascript:alert(1)", "javascript", std::nullopt, decision::refuse},
      {"blob:https://example.org/1", "blob", std::nullopt, decision::refuse},
      // A parse that disagrees with the text is refused too.
      {"https://example.org/", "velm", "localhost", decision::refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(vs::allow_navigation(navigation_request{c.url, c.scheme, c.host}), c.expected);
  }
}

// The application's own start page is refused as well, so a new window never depends on where the
// URL leads.
TEST(DenyNewWindow, RefusesEveryUrl) {
  for (const char* url : {"velm://localhost/index.html", "https://velm.app/", "", "about:blank"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(vs::deny_new_window({url}), decision::refuse);
  }
}

// Input that yields no id must give nullopt and not an exception: a wrong type, a missing key or
// text that is not JSON. The last row holds a well-formed digest, but outside JSON, so searching
// the text for 64 characters would not pass.
TEST(ReleaseIdOf, TakesOnlyALowercaseDigest) {
  struct {
    const char* name;
    std::string json;
    std::optional<std::string> id;
  } cases[] = {
      {"manifest", R"({"version":1,"id":")" + release + R"(","files":[]})", release},
      {"upper-case", R"({"id":")" + std::string(64, 'C') + R"("})", std::nullopt},
      {"short", R"({"id":")" + std::string(63, 'c') + R"("})", std::nullopt},
      {"number", R"({"id":1})", std::nullopt},
      {"missing", R"({"files":[]})", std::nullopt},
      {"not JSON", "id=" + release, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vs::release_id_of(c.json), c.id);
  }
}

}  // namespace

// An empty language gives the French text, and "en-GB" gives the same English as "en". The
// comparison is byte for byte, so the no-break spaces inside the French quotation marks and the
// curly quotes and apostrophe must be exactly these characters.
TEST(DownloadNotice, SpeaksThePagesLanguageWithTheFileName) {
  const struct {
    const char* language;
    const char* title;
    const char* text;
  } cases[] = {
      {"fr", "Fichier non enregistr\u00e9", "Le fichier \u00ab\u00a0notes.md\u00a0\u00bb n\u2019a pas \u00e9t\u00e9 enregistr\u00e9."},
      {"en", "File not saved", "The file \u201cnotes.md\u201d was not saved."},
      {"en-GB", "File not saved", "The file \u201cnotes.md\u201d was not saved."},
      {"", "Fichier non enregistr\u00e9", "Le fichier \u00ab\u00a0notes.md\u00a0\u00bb n\u2019a pas \u00e9t\u00e9 enregistr\u00e9."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const auto notice = velm::setup::download_notice(c.language, "notes.md");
    EXPECT_EQ(notice.title, c.title);
    EXPECT_EQ(notice.text, c.text);
  }
}
