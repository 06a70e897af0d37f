#pragma once
// Answers a request path of the page's origin from the embedded files: the
// same rules for the desktop shell's custom scheme and the browser-test bridge.

#include <string>
#include <string_view>

#include "platform/shell/page_assets.h"

namespace qx {

struct PageResponse {
  int status = 404;
  std::string content_type;
  std::string body;
  // The Content-Security-Policy header; set on documents only.
  std::string csp;
};

// "/" is the entry document; the query string and fragment play no part in the lookup.
PageResponse serve_page_path(const AssetSource& assets, std::string_view path);

std::string_view content_type_for(std::string_view key);

}  // namespace qx
