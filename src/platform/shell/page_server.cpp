/*
 * Answers page requests from the embedded assets. The path is cut at "?" or "#", and an empty path
 * or "/" maps to the entry document. The content type comes from the key's suffix, and HTML
 * documents get the header policy.
 */
#include "platform/shell/page_server.h"

#include <array>
#include <utility>

#include "platform/text.h"

namespace qx {

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The first matching suffix wins; no suffix in the table ends with another, so their order does
  // not change the result.
  for (const auto& [ext, type] : kTypes)
    if (text::ends_with(key, ext)) return type;
  return "application/octet-stream";
}

PageResponse serve_page_path(const AssetSource& assets, std::string_view path) {
  // Without "?" or "#" the cut is npos and the whole path is the key; "/?window=recorder-hud"
  // becomes "/", then "/index.html".
  std::size_t cut = path.find_first_of("?#");
  std::string key(path.substr(0, cut));
  if (key.empty() || key == "/") key = "/index.html";
  PageResponse response;
  std::optional<std::string> body = assets.get(key);
  // A missing key and bytes that fail to decompress both answer 404.
  if (!body) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "Not found";
    return response;
  }
  response.status = 200;
  response.content_type = std::string(content_type_for(key));
  response.body = std::move(*body);
  // Only keys ending in ".html" carry the policy; scripts, styles and images get none.
  if (text::ends_with(key, ".html")) response.csp = std::string(assets.header_policy());
  return response;
}

}  // namespace qx
