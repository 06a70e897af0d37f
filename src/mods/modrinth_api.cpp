/*
 * Builds catalogue request addresses and the GET template that each catalogue operation wraps in
 * its own client over the shared engine. The status text turns a response code into the wording
 * used in error messages.
 */
#include "mods/modrinth_api.h"

#include "platform/http/url_judge.h"
#include "platform/text.h"

namespace qx::mods {

std::string modrinth_url(std::string_view base, std::initializer_list<std::string_view> segments,
                         std::initializer_list<QueryParam> query) {
  std::string url(base);
  for (std::string_view s : segments) {
    url += '/';
    url += text::percent_encode(s);
  }
  // The first parameter follows '?' and each later one follows '&'. With no parameters, the
  // address ends after the last segment.
  char sep = '?';
  for (const auto& q : query) {
    url += sep;
    url += q.key;
    url += '=';
    url += text::percent_encode(q.value);
    sep = '&';
  }
  return url;
}

http::Request modrinth_request_defaults(const ModrinthSettings& settings) {
  http::Request r;
  r.user_agent = settings.user_agent;
  r.connect_timeout = settings.connect_timeout;
  r.low_speed_timeout = settings.stall_timeout;
  r.total_timeout = settings.total_timeout;
  r.max_redirects = 10;
  // The catalogue's answers come from the catalogue's own host; a file
  // download replaces this with its allow-list.
  const auto api = http::judge_url(settings.api_base);
  // When the configured base is not judged a valid address, the allow-list holds a single empty
  // host name.
  r.redirect_allowed = http::redirects_within({api ? api->host : std::string()});
  return r;
}

http::Client modrinth_client(http::Engine& engine, const ModrinthSettings& settings) {
  return http::Client(engine, modrinth_request_defaults(settings));
}

std::string modrinth_status_text(int status) {
  if (http::reason_phrase(status).empty()) return std::to_string(status) + " <unknown status code>";
  return http::status_line(status);
}

}  // namespace qx::mods
