/*
 * Turns the site's update manifest JSON into release records and orders version texts.
 * read_update_manifest reads "releases" and "latest" through parse_release, which uses
 * parse_change_item for each change. Whatever the manifest omits is filled from the first release,
 * the build's version or the site's page addresses. parse_version and compare_versions order
 * versions numerically by their first three parts.
 */
#include "updater/update_manifest.h"

#include "platform/build_info.h"
#include "platform/json/member.h"
#include "platform/text.h"

namespace qx::updater {

namespace {

using nlohmann::json;
using qx::json::member;
using qx::json::size_member;
using qx::json::string_member;

// A string holding at least one character other than white space, untrimmed.
std::optional<std::string> non_blank(const json& j, const char* key) {
  // The blank test uses a trimmed copy, while the returned value keeps its spaces.
  std::optional<std::string> s = string_member(j, key);
  if (s && text::trim(*s).empty()) return std::nullopt;
  return s;
}

}  // namespace

std::optional<db::ChangeItem> parse_change_item(const json& value) {
  const std::optional<std::string> text = string_member(value, "text");
  if (!text) return std::nullopt;
  db::ChangeItem item;
  const std::optional<std::string> category = string_member(value, "category");
  // Only a missing or non-string category becomes "Improved"; a blank one stays "" after trimming.
  item.category = category ? text::trim(*category) : "Improved";
  item.text = text::trim(*text);
  return item;
}

std::optional<db::ReleaseInfo> parse_release(const json& value) {
  const std::optional<std::string> version = string_member(value, "version");
  if (!version) return std::nullopt;
  db::ReleaseInfo r;
  r.version = text::trim(*version);
  // A version made only of white space trims to "" and refuses the release.
  if (r.version.empty()) return std::nullopt;
  r.date = string_member(value, "date").value_or("");
  r.title = string_member(value, "title").value_or("Quarrix Client Update");
  r.summary = string_member(value, "summary").value_or("");
  r.platform = string_member(value, "platform").value_or("Windows 10 / 11 (x64)");
  r.file_name = string_member(value, "fileName").value_or("Quarrix-Client-Setup.exe");
  r.download_url = string_member(value, "downloadUrl").value_or("");
  r.size_bytes = size_member(value, "sizeBytes").value_or(0);
  r.sha256 = non_blank(value, "sha256");
  r.binary_url = non_blank(value, "binaryUrl");
  r.binary_sha256 = non_blank(value, "binarySha256");
  // A size of zero is treated as unknown and left unset.
  if (auto size = size_member(value, "binarySizeBytes"); size && *size > 0)
    r.binary_size_bytes = size;
  const json& optional = member(value, "optional");
  // Any non-boolean value, including a missing key, counts as optional.
  r.optional = optional.is_boolean() ? optional.get<bool>() : true;
  // Non-string entries are skipped, as are changes without a string "text" below.
  if (const json& mc = member(value, "mcVersions"); mc.is_array())
    for (const json& v : mc)
      if (v.is_string()) r.mc_versions.push_back(v.get<std::string>());
  if (const json& changes = member(value, "changes"); changes.is_array())
    for (const json& c : changes)
      if (auto item = parse_change_item(c)) r.changes.push_back(std::move(*item));
  return r;
}

std::string updates_page_url(const SiteConfig& site) {
  return site.is_set() ? site.base_url + "/client/updates" : "";
}

std::string download_page_url(const SiteConfig& site) {
  return site.is_set() ? site.base_url + "/client/download" : "";
}

UpdateManifest read_update_manifest(const json& manifest, const SiteConfig& site) {
  UpdateManifest m;
  if (const json& list = member(manifest, "releases"); list.is_array())
    for (const json& r : list)
      if (auto release = parse_release(r)) m.releases.push_back(std::move(*release));
  m.latest = parse_release(member(manifest, "latest"));
  // With no usable "latest", the first parsed release stands in. latestVersion then falls back to
  // that release's version, or to the running build's when there is no release.
  if (!m.latest && !m.releases.empty()) m.latest = m.releases.front();
  m.latest_version = string_member(manifest, "latestVersion")
                         .value_or(m.latest ? m.latest->version : std::string(build::kAppVersion));
  m.updates_page_url = string_member(manifest, "updatesPageUrl").value_or(updates_page_url(site));
  m.download_page_url =
      string_member(manifest, "downloadPageUrl").value_or(download_page_url(site));
  return m;
}

VersionTriple parse_version(std::string_view text) {
  std::string s = text::trim(text);
  // Example: "v1.2.3-beta" loses the "v" and everything from the dash, giving [1, 2, 3]. "1.2"
  // gives [1, 2, 0], "1.x.3" gives [1, 0, 3], and parts after the third are ignored.
  std::string_view v = s;
  while (v.starts_with('v')) v.remove_prefix(1);
  v = v.substr(0, v.find('-'));
  VersionTriple out{0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = v.find('.');
    std::string_view part = v.substr(0, dot);
    if (part.starts_with('+')) part.remove_prefix(1);
    std::uint64_t n = 0;
    bool valid = !part.empty();
    for (const char c : part) {
      // Rejects a digit that would take n past UINT64_MAX, so an oversized part reads as 0 instead
      // of wrapping.
      if (c < '0' || c > '9' || n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
        valid = false;
        break;
      }
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out[i] = valid ? n : 0;
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return out;
}

int compare_versions(std::string_view a, std::string_view b) {
  const VersionTriple x = parse_version(a), y = parse_version(b);
  // std::array compares element by element, so major decides before minor and patch: "1.10.0" is
  // newer than "1.9.9".
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace qx::updater
