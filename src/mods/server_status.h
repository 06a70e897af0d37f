#pragma once
// A Minecraft server's status for the Home screen, asked of up to three web
// services one after another (the product site's endpoint, then two public
// status services), stopping at the first usable answer. Every outcome is a
// record: an unreachable server is "online" false with an error text.

#include <chrono>
#include <string>
#include <string_view>

#include "db/result_records.h"
#include "platform/http/http.h"
#include "platform/site_config.h"

namespace qx::mods {

inline constexpr std::string_view kMcStatusBaseUrl = "https://api.mcstatus.io";
inline constexpr std::string_view kMcSrvStatBaseUrl = "https://api.mcsrvstat.us";

struct StatusLimits {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds exchange{3500};
};

// Sources 2 and 3 always; source 1 only when the build has a product site.
db::ServerStatus server_status(http::Engine& engine, const SiteConfig& site,
                               std::string_view address, StatusLimits limits = {});

}  // namespace qx::mods
