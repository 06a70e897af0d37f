#pragma once
// Build constants that several subsystems share.

#include <string_view>

namespace qx::build {

inline constexpr std::string_view kAppVersion = "1.0.64";
// The maker's site (update manifest, staged builds, feed, telemetry, pages).
inline constexpr std::string_view kProductSiteBaseUrl = "https://quarrix-client.example";

}  // namespace qx::build
