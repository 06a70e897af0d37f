#pragma once
// Our URI scheme: the embedded page served to the web views, registered as a
// secure, CORS-enabled scheme so that the page is a secure context.

#include <webkit2/webkit2.h>

#include "platform/shell/page_assets.h"

namespace qx::gtk {

void register_page_scheme(WebKitWebContext* context, const AssetSource& assets);
// Only views marked as showing our page are served; the scheme's handler is shared by
// the whole context, outside pages included.
void mark_page_view(WebKitWebView* view);

}  // namespace qx::gtk
