/*
 * Forwards usage events to the telemetry sink, and server status and news feed requests to the
 * mods helpers. Each request takes its own limit from OnlineLimits: status for the server check,
 * feed for the news.
 */
#include "main/commands/online_commands.h"

#include "mods/client_feed.h"
#include "mods/server_status.h"

namespace qx::commands {

Status telemetry_report(telemetry::Telemetry& telemetry, std::string event, std::string platform,
                        std::string version, std::string client_id) {
  return telemetry.report(std::move(event), std::move(platform), std::move(version), client_id);
}

db::ServerStatus system_server_status(http::Engine& engine, const SiteConfig& site,
                                      const OnlineLimits& limits, std::string address) {
  return mods::server_status(engine, site, address, limits.status);
}

nlohmann::json site_news_feed(http::Engine& engine, const SiteConfig& site,
                              const OnlineLimits& limits) {
  return mods::site_news_feed(engine, site, limits.feed);
}

}  // namespace qx::commands
