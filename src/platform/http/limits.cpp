// The sentences of the engine's own refusals, and the host reading they share.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "platform/http/curl_url.h"
#include "platform/http/http.h"
#include "platform/http/url_judge.h"
#include "platform/text.h"

namespace qx::http {

namespace {

// Picks the largest unit that divides the cap exactly: 16u << 20 gives "16 MiB", 3072 gives "3
// KiB", 1500 gives "1500 bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Falls back to the whole URL, passed through text::lossy_utf8, when no host can be read, so every
// sentence still names something.
std::string host_or_url(std::string_view url) {
  std::string host = url_host(url);
  return host.empty() ? text::lossy_utf8(std::string(url)) : host;
}

// "port 8443 of HOST", the port as libcurl reads it.
std::string port_part(std::string_view url) {
  const auto port = detail::url_part(detail::parse_url(url), CURLUPART_PORT);
  return "port " + port.value_or(std::string()) + " of " + host_or_url(url);
}

}  // namespace

// Empty both when libcurl cannot parse the URL and when it finds no host part.
std::string url_host(std::string_view url) {
  return text::to_lower_ascii(
      detail::url_part(detail::parse_url(url), CURLUPART_HOST).value_or(std::string()));
}

std::string too_large_text(std::string_view url, std::uint64_t cap) {
  return "The answer from " + host_or_url(url) + " is larger than " + size_text(cap) + ".";
}

std::string refused_redirect_text(std::string_view url) {
  return "Refused a redirect to " + host_or_url(url) + ", which is not an allowed host.";
}

// The flag only changes which schemes the sentence lists as followed.
std::string refused_scheme_text(std::string_view url, bool plain_http_allowed) {
  return "Refused a redirect to " + host_or_url(url) +
         (plain_http_allowed ? ": only HTTP and HTTPS addresses are followed."
                             : ": only HTTPS addresses are followed.");
}

std::string refused_port_text(std::string_view url) {
  return "Refused a redirect to " + port_part(url) + ": only default ports are followed.";
}

std::optional<std::string> refused_part_text(
    std::string_view url, const std::function<bool(std::string_view url)>& allowed,
    bool plain_http_allowed) {
  // An address in which libcurl finds no scheme is named as unreadable before any judging.
  const auto scheme = detail::url_part(detail::parse_url(url), CURLUPART_SCHEME);
  if (!scheme) return "an unreadable address";
  FetchRules rules;
  rules.allow_plain_http = plain_http_allowed;
  rules.allowed = allowed;
  // judge_fetch checks the scheme first, then the host, then the port; only a Port or Scheme
  // refusal names a part here, and a Host refusal or no refusal gives nothing.
  const auto refused = judge_fetch(url, rules);
  if (refused == FetchRefusal::Port) return port_part(url);
  if (refused != FetchRefusal::Scheme) return std::nullopt;
  const std::string lower = text::to_lower_ascii(*scheme);
  const std::string host = url_host(url);
  if (lower == "http") return host.empty() ? "a plain HTTP address" : "plain HTTP at " + host;
  return "a " + lower + ": address";
}

std::string several_locations_text(std::string_view from) {
  return "Refused a redirect from " + host_or_url(from) +
         ": the answer names more than one Location.";
}

}  // namespace qx::http
