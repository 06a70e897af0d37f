#pragma once
// Build constants that several subsystems share: the product's identity, its
// version and the version texts its clients send, the site setting, the platform.

#include <string_view>

#ifndef QX_SITE_URL
#define QX_SITE_URL ""
#endif
// The running version, from the project's version in CMakeLists.txt.
#ifndef QX_APP_VERSION
#error "QX_APP_VERSION is set by the build (the project's version)"
#endif

namespace qx::build {

inline constexpr std::string_view kProductName = "Quarrix Client";
inline constexpr std::string_view kPackageName = "quarrix-client";
inline constexpr std::string_view kAppVersion = QX_APP_VERSION;

// The user agents of the outside services' clients. Several keep the version
// their service has always seen rather than the running one.
// The game-file download client (manifests, version files, libraries, assets, loaders).
inline constexpr std::string_view kGameFilesUserAgent = "QUARRIX-CLIENT/1.0.60";
// The mod catalogue's search and project installs, and the pack's stable-build check.
inline constexpr std::string_view kCatalogueUserAgent = "QUARRIX-CLIENT/1.0";
// The modpack install.
inline constexpr std::string_view kModpackUserAgent = "Quarrix-Client/1.0.4";
// The client feed, the Discord application id fetch and the server status.
inline constexpr std::string_view kShortUserAgent = "Quarrix-Client/1.0";
// The maker's site: the update check, staged builds, update downloads, telemetry.
inline constexpr std::string_view kSiteUserAgent = "Quarrix-Client/" QX_APP_VERSION;

// The maker's site from the build setting QUARRIX_SITE_URL: "https://HOST", or
// empty when this build has none. Clients read it through `SiteConfig`.
inline constexpr std::string_view kSiteUrl = QX_SITE_URL;
// The platform name sent to the site (staged builds, telemetry).
inline constexpr std::string_view kPlatform = "linux";

}  // namespace qx::build
