#include "platform/shell/gtk/clipboard_access.h"

#include <string_view>

#include "platform/shell/gtk/g_ref.h"

namespace qx::gtk {

namespace {

// The engine's own name for the setting that lets script read the clipboard
// without asking (paste, navigator.clipboard.read).
constexpr std::string_view kPasteFeature = "DOMPasteAllowed";

}  // namespace

void allow_clipboard_write(WebKitSettings* settings) {
  const GRef<WebKitFeatureList> features(webkit_settings_get_all_features());
  WebKitFeature* paste = nullptr;
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    const char* id = webkit_feature_get_identifier(feature);
    if (id && id == kPasteFeature) paste = feature;
  }
  if (!paste) return;
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // Reads go back to asking, and the permission handler refuses them.
  webkit_settings_set_feature_enabled(settings, paste, FALSE);
}

}  // namespace qx::gtk
