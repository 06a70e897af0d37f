#include "platform/site_config.h"

#include "platform/build_info.h"

namespace qx {

SiteConfig SiteConfig::from_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme) || url.size() == scheme.size()) return {};
  const std::string_view host = url.substr(scheme.size());
  for (const char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-'))
      return {};
  return SiteConfig{std::string(url), std::string(host)};
}

SiteConfig SiteConfig::from_build() {
  return from_url(build::kSiteUrl);
}

}  // namespace qx
