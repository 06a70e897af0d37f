#pragma once
// Small text rules the presence and the launch share.

#include <string>
#include <string_view>

namespace qx::discord_rpc {

// The name players know a mod loader by: "Vanilla" for an empty id or
// "vanilla", "Forge", "NeoForge", "Fabric", "Quilt"; any other id trimmed and
// lower-cased with its first character upper-cased ("liteLoader" gives
// "Liteloader").
std::string loader_display_name(std::string_view loader_id);

// The ASCII digits of `text`, in order; everything else dropped.
std::string digits_only(std::string_view text);

}  // namespace qx::discord_rpc
