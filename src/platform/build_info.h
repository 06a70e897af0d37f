#pragma once
// Build constants that several subsystems share.

#include <string_view>

#ifndef QX_SITE_URL
#define QX_SITE_URL ""
#endif

namespace qx::build {

inline constexpr std::string_view kAppVersion = "1.0.64";
// The maker's site from the build setting QUARRIX_SITE_URL: "https://HOST", or
// empty when this build has none. Clients read it through `SiteConfig`.
inline constexpr std::string_view kSiteUrl = QX_SITE_URL;
// The platform name sent to the site (staged builds, telemetry).
inline constexpr std::string_view kPlatform = "linux";

}  // namespace qx::build
