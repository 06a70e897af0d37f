#pragma once
// Thin bodies over the online integrations: usage events, server status and
// the product site's feed.

#include <string>

#include <nlohmann/json.hpp>

#include "db/result_records.h"
#include "main/online_limits.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/site_config.h"
#include "telemetry/telemetry.h"

namespace qx::commands {

Status telemetry_report(telemetry::Telemetry& telemetry, std::string event, std::string platform,
                        std::string version, std::string client_id);
// Never fails: an unreachable server is a record with its error.
db::ServerStatus system_server_status(http::Engine& engine, const SiteConfig& site,
                                      const OnlineLimits& limits, std::string address);
// Never fails: an unreachable site is {"connected":false,"news":[]}.
nlohmann::json site_news_feed(http::Engine& engine, const SiteConfig& site,
                              const OnlineLimits& limits);

}  // namespace qx::commands
