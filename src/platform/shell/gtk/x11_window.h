#pragma once
// X11-only window settings, kept apart because Xlib's macros (Status, None,
// Bool) clash with names used across the shell.

#include <gtk/gtk.h>

namespace qx::gtk {

// Tells an X11 window manager that the realized window was not opened by the
// player's input (user time 0), so it does not take the keyboard focus.
// Does nothing on other display servers.
void set_zero_user_time(GtkWidget* widget);

}  // namespace qx::gtk
