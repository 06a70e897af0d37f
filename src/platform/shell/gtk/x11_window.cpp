/*
 * Sets a realized X11 window's user time to zero; an unrealized window or another GDK backend is
 * left untouched.
 */
#include "platform/shell/gtk/x11_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace qx::gtk {

void set_zero_user_time(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && GDK_IS_X11_WINDOW(window)) gdk_x11_window_set_user_time(window, 0);
#else
  (void)widget;
#endif
}

}  // namespace qx::gtk
