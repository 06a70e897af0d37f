#pragma once
// The maker's site as a process-wide service: start-up registers the build's
// value; tests construct their own. Empty means this build has no site, and
// every site feature answers `kNoSiteText` without a request.

#include <string>
#include <string_view>

namespace qx {

inline constexpr std::string_view kNoSiteText = "No product site is set in this build.";

struct SiteConfig {
  std::string base_url;  // "https://HOST", or empty
  std::string host;      // "HOST", or empty

  bool is_set() const { return !base_url.empty(); }

  // From "https://HOST" (the build setting's form); anything else gives no site.
  static SiteConfig from_url(std::string_view url);
  static SiteConfig from_build();
};

}  // namespace qx
