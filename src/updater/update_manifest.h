#pragma once
// Reading the product site's update manifest into release records, leniently:
// a missing key or a value of another JSON type takes its default, never a
// failure. And the order of version texts that decides whether an update is
// available.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/result_records.h"
#include "platform/site_config.h"

namespace qx::updater {

// Nothing when "version" is missing, not a string, or blank.
std::optional<db::ReleaseInfo> parse_release(const nlohmann::json& value);
// Nothing when "text" is not a string.
std::optional<db::ChangeItem> parse_change_item(const nlohmann::json& value);

struct UpdateManifest {
  std::vector<db::ReleaseInfo> releases;
  std::optional<db::ReleaseInfo> latest;
  std::string latest_version;
  std::string updates_page_url;
  std::string download_page_url;
};
UpdateManifest read_update_manifest(const nlohmann::json& manifest, const SiteConfig& site);

using VersionTriple = std::array<std::uint64_t, 3>;
VersionTriple parse_version(std::string_view text);
// <0, 0, >0 as `a` is older than, equal to or newer than `b`.
int compare_versions(std::string_view a, std::string_view b);

// The site's two pages ("" when the build has no site).
std::string updates_page_url(const SiteConfig& site);
std::string download_page_url(const SiteConfig& site);

}  // namespace qx::updater
