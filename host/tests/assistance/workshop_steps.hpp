// Steps of the author in the desktop workshop's assistance panel, driven through the page: a real host,
// the real assistance program and the stand-in provider (xvfb_provider.mjs) behind it. Each step
// answers false when the page never reached the state it waits for.
#pragma once

#include <string>

#include "desktop_driver.hpp"

namespace velm::test::assistance_steps {

/// Page helpers: press an enabled button or tick a box by its text; false while there is none.
inline const std::string page_helpers =
    "globalThis.__press = (text) => { const b = [...document.querySelectorAll('button')]"
    ".find((e) => e.textContent.trim() === text && !e.disabled); if (!b) return false; b.click(); return true; };"
    "globalThis.__tick = (text) => { const l = [...document.querySelectorAll('label')]"
    ".find((e) => e.textContent.includes(text)); const i = l?.querySelector('input'); if (!i || i.disabled) return false;"
    " if (!i.checked) i.click(); return i.checked; }; return true;";

/// Types `text_js` (a script expression) into the first scene and opens the assistant's panel.
inline bool open_panel(host& h, const std::string& text_js) {
  if (!h.eventually("return document.querySelector('.editor-host .cm-content') !== null;", 60s)) return false;
  if (!h.eventually(page_helpers)) return false;
  h.eval("const content = document.querySelector('.editor-host .cm-content'); content.focus();"
         " document.execCommand('insertText', false, " + text_js + "); return true;");
  return h.eventually("document.querySelector('.author-button')?.click(); return true;") && h.eventually("return __press('Assistant');");
}

/// Signs in through the stand-in browser, comes back to the window and checks the assistant.
inline bool sign_in_and_check(host& h, host& provider, const profile& p) {
  if (!h.eventually("return __press('Continuer avec ChatGPT');", 60s)) return false;
  if (!wait_for([&] { return !p.urls_opened().empty(); }, 30s)) return false;
  provider.send("AUTHORIZE " + p.urls_opened()[0]);
  if (provider.line(30s) != std::optional<std::string>("AUTHORIZED 200")) return false;
  // Coming back to the window reads the connection again.
  if (!h.eventually("window.dispatchEvent(new Event('focus'));"
                    " return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Vérifier l’assistant');",
                    30s)) {
    return false;
  }
  return h.eventually("return __press('Vérifier l’assistant');") &&
         h.eventually("return document.querySelector('.assistance-confirmation') !== null;", 30s) &&
         h.eventually("return __tick('Autoriser des propositions');");
}

/// A script body preparing a request about the editor's whole text and ticking the permission.
inline const std::string prepare_js =
    "const content = document.querySelector('.editor-host .cm-content'); content.focus(); document.execCommand('selectAll');"
    " __press('Préparer la demande');"
    " return [...document.querySelectorAll('.assistance-panel h2')].some((e) => e.textContent === 'Ce qui sera envoyé')"
    " && __tick('J’autorise l’envoi');";

}  // namespace velm::test::assistance_steps
