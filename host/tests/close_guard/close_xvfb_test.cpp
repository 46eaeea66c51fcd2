// The guarded close in the real host under Xvfb and openbox: every close request goes through
// the page, which saves the work before the window goes; a page that cannot take part (not
// ready, broken, or gone with its web process) is closed at once.
#include <signal.h>

#include <gtest/gtest.h>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

/// Whether the host is still running `for_ms` after now (it must not end meanwhile).
bool stays_open(host& h, std::chrono::milliseconds for_ms) { return !h.wait_exit(for_ms).has_value(); }

TEST(DesktopClose, APageWithoutItsCloseHandlerClosesAtOnce) {
  const struct {
    const char* why;
    std::string script;  // run in the page before the close; empty: close at the first moment
  } cases[] = {
      {"still opening", ""},
      // An own-origin document that is not the workshop: the bridge is there, the handler is not.
      {"another document", "location.href = '/THIRD_PARTY_NOTICES.txt'; return true;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    profile p;
    host h(p);
    if (c.script.empty()) {
      ASSERT_EQ(h.line(60s), std::optional<std::string>("READY"));
    } else {
      ASSERT_NO_FATAL_FAILURE(h.start());
      EXPECT_EQ(h.eval(c.script), true);
      ASSERT_TRUE(h.eventually("return location.pathname === '/THIRD_PARTY_NOTICES.txt' &&"
                               " document.readyState === 'complete' && !('__VELM_CLOSE_HANDLER_READY__' in globalThis);"));
    }
    ASSERT_TRUE(close_by_window_manager());
    EXPECT_EQ(h.wait_exit(30s), std::optional<int>(0)) << h.error_output();
  }
}

TEST(DesktopClose, TheWorkIsSavedBeforeTheWindowCloses) {
  profile p;
  {
    host h(p);
    ASSERT_NO_FATAL_FAILURE(h.start());
    ASSERT_TRUE(h.eventually(writing_view));
    // Hold every database of the workshop with transactions of our own: nothing can be saved.
    json held = h.eval(R"JS(
      const names = (await indexedDB.databases()).map((d) => d.name).filter((n) => n.startsWith('velm-'));
      globalThis.__testHold = true;
      for (const name of names) {
        const db = await new Promise((resolve, reject) => {
          const request = indexedDB.open(name);
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        const stores = Array.from(db.objectStoreNames);
        const transaction = db.transaction(stores, 'readwrite');
        const store = transaction.objectStore(stores[0]);
        const spin = () => { if (globalThis.__testHold) store.count().onsuccess = spin; };
        spin();
        transaction.oncomplete = () => db.close();
      }
      return names.length > 0;)JS");
    ASSERT_EQ(held, true);
    json typed = h.eval(
        "const content = document.querySelector('.editor-host .cm-content'); content.focus();"
        " document.execCommand('insertText', false, 'Écrit avant la fermeture');"
        " return content.textContent.includes('Écrit avant la fermeture');");
    ASSERT_EQ(typed, true);

    // The page settles first: while the work cannot be saved the window stays, and a second
    // request meets the busy Library and changes nothing.
    ASSERT_TRUE(close_by_window_manager());
    EXPECT_TRUE(stays_open(h, 1500ms));
    ASSERT_TRUE(close_by_window_manager());
    EXPECT_TRUE(stays_open(h, 1000ms));
    EXPECT_EQ(h.eval("return document.querySelector('.save-state').classList.contains('saved');"), false);

    // Once the journal is free the Writer saves, and the first request closes the window.
    h.eval("globalThis.__testHold = false; return true;");
    EXPECT_EQ(h.wait_exit(30s), std::optional<int>(0)) << h.error_output();
  }
  {
    host h(p);
    ASSERT_NO_FATAL_FAILURE(h.start());
    ASSERT_TRUE(h.eventually(writing_view));
    EXPECT_TRUE(h.eventually(
        "return document.querySelector('.editor-host .cm-content').textContent.includes('Écrit avant la fermeture');", 5s))
        << "the text typed just before the close was saved";
    ASSERT_TRUE(close_by_window_manager());
    EXPECT_EQ(h.wait_exit(30s), std::optional<int>(0)) << h.error_output();
  }
}

TEST(DesktopClose, AWindowWhosePageIsGoneOrHungStillCloses) {
  const struct {
    const char* why;
    int signal;
    const char* said;  // on standard error, when it is sure
  } cases[] = {
      // The host may close before or after it heard of the end: either road closes.
      {"the web process was killed", SIGKILL, nullptr},
      // A stopped web process never answers the close script, nor anything else.
      {"the web process hangs", SIGSTOP, "the page does not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    profile p;
    host h(p);
    ASSERT_NO_FATAL_FAILURE(h.start());
    ASSERT_TRUE(h.eventually(writing_view));
    const auto web = descendants(h.pid(), "WebKitWebProces");
    ASSERT_EQ(web.size(), 1u);
    kill(web[0], c.signal);
    ASSERT_TRUE(close_by_window_manager());
    EXPECT_EQ(h.wait_exit(60s), std::optional<int>(0)) << h.error_output();
    if (c.said) {
      EXPECT_NE(h.error_output().find(c.said), std::string::npos) << h.error_output();
    }
    kill(web[0], SIGCONT);  // a stopped one can end now
  }
  {
    SCOPED_TRACE("the page cannot run the close script");
    profile p;
    host h(p);
    ASSERT_NO_FATAL_FAILURE(h.start());
    ASSERT_TRUE(h.eventually(writing_view));
    EXPECT_EQ(h.eval("globalThis.dispatchEvent = undefined; return true;"), true);
    ASSERT_TRUE(close_by_window_manager());
    EXPECT_EQ(h.wait_exit(30s), std::optional<int>(0)) << h.error_output();
    EXPECT_NE(h.error_output().find("could not reach the page"), std::string::npos) << h.error_output();
  }
}

}  // namespace

namespace {

TEST(DesktopClose, AnEndAskedByTheSystemSavesThePendingChangeFirst) {
  profile p;
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::string text = "Écrit avant le signal " + std::to_string(signal);
    {
      host h(p);
      ASSERT_NO_FATAL_FAILURE(h.start());
      ASSERT_TRUE(h.eventually(writing_view));
      // Typed, and the end asked for at once: the Writer's save timer has not run yet.
      json typed = h.eval(
          "const content = document.querySelector('.editor-host .cm-content'); content.focus();"
          " return document.execCommand('insertText', false, " + json(text).dump() + ");");
      kill(h.pid(), signal);
      EXPECT_EQ(typed, true);
      EXPECT_EQ(h.wait_exit(30s), std::optional<int>(0)) << h.error_output();
    }
    host h(p);
    ASSERT_NO_FATAL_FAILURE(h.start());
    ASSERT_TRUE(h.eventually(writing_view));
    EXPECT_TRUE(h.eventually(
        "return document.querySelector('.editor-host .cm-content').textContent.includes(" + json(text).dump() + ");", 10s));
  }
}

}  // namespace
