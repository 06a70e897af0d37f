#include "updater/update_manifest.h"

#include "platform/build_info.h"
#include "platform/text.h"

namespace qx::updater {

namespace {

using nlohmann::json;

const json* member(const json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string string_or(const json& j, std::string_view key, std::string fallback) {
  const json* v = member(j, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::move(fallback);
}

// A JSON number written as a non-negative integer that fits 64 bits.
std::optional<std::uint64_t> whole_number(const json& j, std::string_view key) {
  const json* v = member(j, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// A string holding at least one character other than white space, untrimmed.
std::optional<std::string> non_blank(const json& j, std::string_view key) {
  const json* v = member(j, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string s = v->get<std::string>();
  if (text::trim(s).empty()) return std::nullopt;
  return s;
}

}  // namespace

std::optional<db::ChangeItem> parse_change_item(const json& value) {
  const json* text = member(value, "text");
  if (text == nullptr || !text->is_string()) return std::nullopt;
  db::ChangeItem item;
  const json* category = member(value, "category");
  item.category = category != nullptr && category->is_string()
                      ? text::trim(category->get<std::string>())
                      : "Improved";
  item.text = text::trim(text->get<std::string>());
  return item;
}

std::optional<db::ReleaseInfo> parse_release(const json& value) {
  const json* version = member(value, "version");
  if (version == nullptr || !version->is_string()) return std::nullopt;
  db::ReleaseInfo r;
  r.version = text::trim(version->get<std::string>());
  if (r.version.empty()) return std::nullopt;
  r.date = string_or(value, "date", "");
  r.title = string_or(value, "title", "Quarrix Client Update");
  r.summary = string_or(value, "summary", "");
  r.platform = string_or(value, "platform", "Windows 10 / 11 (x64)");
  r.file_name = string_or(value, "fileName", "Quarrix-Client-Setup.exe");
  r.download_url = string_or(value, "downloadUrl", "");
  r.size_bytes = whole_number(value, "sizeBytes").value_or(0);
  r.sha256 = non_blank(value, "sha256");
  r.binary_url = non_blank(value, "binaryUrl");
  r.binary_sha256 = non_blank(value, "binarySha256");
  if (auto size = whole_number(value, "binarySizeBytes"); size && *size > 0)
    r.binary_size_bytes = size;
  const json* optional = member(value, "optional");
  r.optional = optional != nullptr && optional->is_boolean() ? optional->get<bool>() : true;
  if (const json* mc = member(value, "mcVersions"); mc != nullptr && mc->is_array())
    for (const json& v : *mc)
      if (v.is_string()) r.mc_versions.push_back(v.get<std::string>());
  if (const json* changes = member(value, "changes"); changes != nullptr && changes->is_array())
    for (const json& c : *changes)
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
  if (const json* list = member(manifest, "releases"); list != nullptr && list->is_array())
    for (const json& r : *list)
      if (auto release = parse_release(r)) m.releases.push_back(std::move(*release));
  if (const json* latest = member(manifest, "latest")) m.latest = parse_release(*latest);
  if (!m.latest && !m.releases.empty()) m.latest = m.releases.front();
  const json* latest_version = member(manifest, "latestVersion");
  if (latest_version != nullptr && latest_version->is_string())
    m.latest_version = latest_version->get<std::string>();
  else
    m.latest_version = m.latest ? m.latest->version : std::string(build::kAppVersion);
  m.updates_page_url = string_or(manifest, "updatesPageUrl", updates_page_url(site));
  m.download_page_url = string_or(manifest, "downloadPageUrl", download_page_url(site));
  return m;
}

VersionTriple parse_version(std::string_view text) {
  std::string s = text::trim(text);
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
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace qx::updater
