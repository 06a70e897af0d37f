#pragma once
// The product site's client feed for the page: the feed document with
// "connected" true added to an object, or {"connected":false,"news":[]} when
// the site cannot be reached (or this build has none: then no request).
// Never a failure; keys in byte order.

#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/site_config.h"

namespace qx::mods {

// The whole feed request.
inline constexpr std::chrono::milliseconds kFeedLimit{6000};

nlohmann::json site_news_feed(http::Engine& engine, const SiteConfig& site,
                              std::chrono::milliseconds limit = kFeedLimit);

}  // namespace qx::mods
