// The sentences of the engine's own refusals, and the host reading they share.

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/curl_url.h"
#include "platform/http/http.h"
#include "platform/text.h"

namespace qx::http {

namespace {

std::string size_text(std::uint64_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string host_or_url(std::string_view url) {
  std::string host = url_host(url);
  return host.empty() ? text::lossy_utf8(std::string(url)) : host;
}

}  // namespace

std::string url_host(std::string_view url) {
  detail::UrlHandle u(curl_url());
  if (!u) return {};
  const std::string text(url);
  char* part = nullptr;
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK || part == nullptr)
    return {};
  std::string host = text::to_lower_ascii(part);
  curl_free(part);
  return host;
}

std::string too_large_text(std::string_view url, std::uint64_t cap) {
  return "The answer from " + host_or_url(url) + " is larger than " + size_text(cap) + ".";
}

std::string refused_redirect_text(std::string_view url) {
  return "Refused a redirect to " + host_or_url(url) + ", which is not an allowed host.";
}

}  // namespace qx::http
