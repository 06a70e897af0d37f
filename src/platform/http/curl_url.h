#pragma once
// libcurl's URL parser behind a handle that frees itself. Engine internal.

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace qx::http::detail {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// `reference` resolved against `base` (an absolute URL); the reference itself
// when either does not parse.
inline std::string resolve_url(const char* base, const std::string& reference) {
  UrlHandle u(curl_url());
  char* full = nullptr;
  if (!u || base == nullptr || curl_url_set(u.get(), CURLUPART_URL, base, 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || full == nullptr)
    return reference;
  std::string resolved = full;
  curl_free(full);
  return resolved;
}

}  // namespace qx::http::detail
