#include "platform/shell/gtk/native_theme.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell_harness.h"

namespace qx::gtk {
namespace {

std::string background_of(GtkWidget* widget, GtkStateFlags state) {
  GdkRGBA* rgba = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(widget), state, "background-color", &rgba,
                        nullptr);
  char* text = gdk_rgba_to_string(rgba);
  std::string out = text;
  g_free(text);
  gdk_rgba_free(rgba);
  return out;
}

TEST(NativeTheme, ItsRulesParseAsGtkCss) {
  GtkCssProvider* provider = gtk_css_provider_new();
  GError* error = nullptr;
  EXPECT_TRUE(gtk_css_provider_load_from_data(provider, native_theme_css(), -1, &error));
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  g_object_unref(provider);
}

// The list a <select> opens is a tree view in a popup window: it takes the
// page's menu colour and the violet accent, not the desktop's light theme.
TEST(NativeTheme, PopupListsTakeThePagePalette) {
  QX_REQUIRE_DISPLAY();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  apply_native_theme();
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
  GtkWidget* list = gtk_tree_view_new();
  gtk_container_add(GTK_CONTAINER(popup), list);
  EXPECT_EQ(background_of(list, GTK_STATE_FLAG_NORMAL), "rgb(21,28,46)");
  EXPECT_EQ(background_of(list, GTK_STATE_FLAG_SELECTED), "rgb(139,92,246)");
  gtk_widget_destroy(popup);
}

}  // namespace
}  // namespace qx::gtk
