#pragma once
// Scripts the desktop tests run in the launcher's page: helpers that click,
// wait for an element and add an offline account the way a player does.

namespace qx::testing {

// Clicks the first element matching a selector, or the first one whose text starts so,
// and gives the page a moment to draw; waits (up to 20 s) for a selector to match.
inline constexpr const char* kHelpers =
    "const idle = () => new Promise(r => setTimeout(r, 300));"
    "const click = async (sel, text) => { const el = text === undefined ? "
    "document.querySelector(sel)"
    " : [...document.querySelectorAll(sel)].find(e => e.textContent.trim().startsWith(text));"
    " if (!el) throw new Error('no ' + sel + ' ' + (text ?? '')); el.click(); await idle(); };"
    "const wait = async (sel) => { for (let i = 0; i < 400 && !document.querySelector(sel); i++)"
    " await new Promise(r => setTimeout(r, 50));"
    " if (!document.querySelector(sel)) throw new Error('no ' + sel); };"
    // Adds an offline account through the account dialog and waits for it to close.
    "const signInOffline = async (user) => {"
    " await click('[data-testid=account-switcher]'); await click('[role=menuitem]', 'Add');"
    " await click('[role=dialog] button', 'Continue with Offline');"
    " const name = document.querySelector('[role=dialog] input[placeholder=Steve_1234]');"
    " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(name, user);"
    " name.dispatchEvent(new Event('input', {bubbles: true})); await idle();"
    " await click('[role=dialog] button', 'Create & Select');"
    " for (let i = 0; i < 200 && document.querySelector('[role=dialog]'); i++) await idle(); };";

// Resolves once the page has drawn the next frame, for a picture taken again.
inline constexpr const char* kNextFrame =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;";

}  // namespace qx::testing
