#pragma once
// What a web view's page may do with the clipboard beyond the engine's default
// (a write only inside the click that asked for it).

#include <webkit2/webkit2.h>

namespace qx::gtk {

// Lets the page write the clipboard outside a click, but never read it: a copy
// that first waits for the back end has lost its click by the time it writes.
// The engine's clipboard setting grants paste as well, which is taken back; an
// engine that offers no way to take it back gets neither.
void allow_clipboard_write(WebKitSettings* settings);

}  // namespace qx::gtk
