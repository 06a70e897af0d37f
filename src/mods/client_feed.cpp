/*
 * Fetches the product site's client feed in a single request bounded in time, redirects and body
 * size, and turns every failure into a feed marked not connected.
 */
#include "mods/client_feed.h"

#include "platform/build_info.h"
#include "platform/http/url_judge.h"
#include "platform/text.h"

namespace qx::mods {

nlohmann::json site_news_feed(http::Engine& engine, const SiteConfig& site,
                              std::chrono::milliseconds limit) {
  const auto feed_with = [](bool connected) {
    return nlohmann::json{{"connected", connected}, {"news", nlohmann::json::array()}};
  };
  if (!site.is_set()) return feed_with(false);
  http::Request request = http::Request::get(site.base_url + "/api/client/feed");
  request.user_agent = std::string(build::kShortUserAgent);
  request.total_timeout = limit;
  request.max_redirects = 10;
  // Redirects may only stay on the configured host, compared in lower case.
  request.redirect_allowed = http::redirects_within({text::to_lower_ascii(site.host)});
  request.max_body_bytes = http::kValueAnswerCap;  // read whole as a free-form value
  const auto answer = engine.fetch(std::move(request)).get();
  if (!answer.ok() || !answer->success()) return feed_with(false);
  auto body = answer->json();
  // The site answered, but not with JSON: the feed is connected, with no news.
  if (!body.ok()) return feed_with(true);
  // A JSON answer that is not an object is passed on unchanged, without "connected".
  if (body->is_object()) (*body)["connected"] = true;
  return std::move(*body);
}

}  // namespace qx::mods
