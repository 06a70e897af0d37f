#pragma once
// What the Discord client should show, and the SET_ACTIVITY message for it.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/site_config.h"

namespace qx::discord_rpc {

struct DiscordActivity {
  enum class Kind { Hidden, Launcher, Playing };
  Kind kind = Kind::Launcher;
  // Playing only.
  std::string details;
  std::string state;
  std::string large_text;
  std::int64_t start = 0;  // Unix seconds

  bool operator==(const DiscordActivity&) const = default;
  static DiscordActivity of(Kind kind) {
    DiscordActivity a;
    a.kind = kind;
    return a;
  }
  static DiscordActivity hidden() { return of(Kind::Hidden); }
  static DiscordActivity launcher() { return of(Kind::Launcher); }
};

// The activity object; its buttons link the product site, and there are none
// when this build has no site.
nlohmann::json activity_json(const DiscordActivity& activity, const SiteConfig& site);
// The compact SET_ACTIVITY message, keys in byte order at every depth.
std::string set_activity_message(const DiscordActivity& activity, const SiteConfig& site,
                                 std::uint64_t pid, std::uint64_t nonce);

}  // namespace qx::discord_rpc
