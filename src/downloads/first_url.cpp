/*
 * Turns the URL judge's verdict on a request's first URL into the sentence a caller shows, or into
 * nothing when the URL passes.
 */
#include "downloads/first_url.h"

#include "platform/http/url_judge.h"
#include "platform/text.h"

namespace qx::downloads {

std::optional<std::string> first_url_refusal(
    const http::Request& request, const std::function<bool(std::string_view url)>& allowed) {
  http::FetchRules rules;
  rules.allow_plain_http = request.allow_plain_http;
  rules.allowed = allowed;
  // A falsy verdict from judge_fetch means the URL passes, so only a refusal goes on to be worded.
  if (!http::judge_fetch(request.url, rules)) return std::nullopt;
  if (const auto part = http::refused_part_text(request.url, allowed, request.allow_plain_http))
    return "Refused to download from " + *part + ".";
  std::string host = http::url_host(request.url);
  // A URL with no readable host names itself, made into valid UTF-8, so the sentence always has a
  // subject.
  if (host.empty()) host = text::lossy_utf8(request.url);
  return "Refused to download from " + host + ", which is not an allowed host.";
}

}  // namespace qx::downloads
