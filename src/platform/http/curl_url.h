#pragma once
// libcurl's URL parser behind a handle that frees itself. Engine internal.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qx::http::detail {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// `url` as libcurl reads a transfer's URL (any scheme, none guessed); null
// when it does not parse.
inline UrlHandle parse_url(std::string_view url) {
  UrlHandle u(curl_url());
  const std::string text(url);
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  return u;
}

// One part of a parsed URL; nothing when the URL has none.
inline std::optional<std::string> url_part(const UrlHandle& u, CURLUPart part) {
  char* text = nullptr;
  if (!u || curl_url_get(u.get(), part, &text, 0) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string out = text;
  curl_free(text);
  return out;
}

// `reference` resolved against `base` (an absolute URL); nothing when either
// does not parse.
inline std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  UrlHandle u = parse_url(base);
  const std::string ref(reference);
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return url_part(u, CURLUPART_URL);
}

}  // namespace qx::http::detail
