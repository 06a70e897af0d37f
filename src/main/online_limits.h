#pragma once
// The time limits of the online requests that start-up and the commands make:
// the server status services, the product site's feed, update manifest and
// usage events, and the presence's feed request and desktop-client exchanges.
// Registered as a service for the commands; start-up hands the telemetry and
// presence limits to those services when it builds them. The product runs with
// these defaults, chosen for real networks; tests whose servers are on loopback
// hand over their own, since a loaded machine may answer later than a real
// network is allowed to.

#include <chrono>

#include "discord_rpc/discord_ipc.h"
#include "discord_rpc/discord_rpc_manager.h"
#include "mods/client_feed.h"
#include "mods/server_status.h"
#include "telemetry/telemetry.h"
#include "updater/update_check.h"

namespace qx {

struct OnlineLimits {
  mods::StatusLimits status;
  std::chrono::milliseconds feed = mods::kFeedLimit;
  std::chrono::milliseconds update_check = updater::kUpdateCheckLimit;
  std::chrono::milliseconds telemetry_request = telemetry::TelemetryTimings{}.request_limit;
  std::chrono::milliseconds presence_feed = discord_rpc::kFeedTimeout;
  std::chrono::milliseconds presence_exchange = discord_rpc::kExchangeLimit;
};

}  // namespace qx
