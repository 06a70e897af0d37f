#include "platform/shell/gtk/native_theme.h"

#include <gtk/gtk.h>

namespace qx::gtk {

const char* native_theme_css() {
  // The page's palette: menus #151C2E, text #F8FAFC, borders #243047, the
  // violet accent for the highlighted row, muted #64748B for disabled rows.
  // The list a <select> opens is a tree view in a popup window; the only
  // other tree views are the file chooser's, which take the same dark look.
  return R"css(
treeview.view, menu, .menu, .context-menu {
  background-color: #151C2E;
  color: #F8FAFC;
}
treeview.view:hover, treeview.view:selected, menu menuitem:hover, .menu menuitem:hover {
  background-color: #8B5CF6;
  color: #FFFFFF;
}
menu menuitem:disabled, .menu menuitem:disabled { color: #64748B; }
)css";
}

void apply_native_theme() {
  static bool applied = false;
  GdkScreen* screen = gdk_screen_get_default();
  if (applied || screen == nullptr) return;
  applied = true;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, native_theme_css(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds the provider from here on.
  g_object_unref(provider);
}

}  // namespace qx::gtk
