#pragma once
// The Discord application id from the maker's site, for launches that start
// before the presence knows one. The answer is bounded and never logged.

#include <chrono>
#include <string>

#include "platform/http/http.h"
#include "platform/site_config.h"

namespace qx::minecraft {

inline constexpr std::chrono::seconds kFeedTimeout{4};
inline constexpr std::size_t kFeedMaxBytes = 1 << 20;
inline constexpr const char* kFeedPath = "/api/client/feed";
inline constexpr const char* kFeedUserAgent = "Quarrix-Client/1.0";

// `digits_only` of the feed's "client"."discordRpcAppId" when it has at least 16
// digits; empty on any failure and when the build has no site (no request then).
std::string fetch_feed_discord_id(http::Engine& engine, const SiteConfig& site);

}  // namespace qx::minecraft
