#include "mods/download_guard.h"

#include <algorithm>

#include "platform/http/url_judge.h"
#include "platform/text.h"

namespace qx::mods {

DownloadAllowlist DownloadAllowlist::standard(const SiteConfig& site) {
  DownloadAllowlist list;
  list.exact_hosts.push_back("github.com");
  if (site.is_set()) list.exact_hosts.push_back(text::to_lower_ascii(site.host));
  for (const char* host :
       {"cdn.modrinth.com", "api.modrinth.com", "maven.fabricmc.net", "cdn-raw.modrinth.com",
        "libraries.minecraft.net", "objects.githubusercontent.com"})
    list.exact_hosts.push_back(host);
  list.suffixes = {".modrinth.com", ".githubusercontent.com"};
  return list;
}

bool is_trusted_download_url(std::string_view url, const DownloadAllowlist& allowlist) {
  if (!url.starts_with("https://")) return false;
  // No port written, not even the default one or an empty one: "https://h:443/"
  // and "https://h:/" are refused, so a pack's list of addresses passes over
  // it to the next. The URL parser reads an empty port as none.
  const std::string_view rest = url.substr(std::string_view("https://").size());
  if (rest.substr(0, rest.find_first_of("/\\?#")).find(':') != std::string_view::npos) return false;
  const auto reading = http::judge_url(url);
  if (!reading || reading->port) return false;
  // The judge compares hosts in ASCII lower case only: a full Unicode mapping
  // would turn look-alikes such as the Kelvin sign into letters of an allowed name.
  const std::string& host = reading->host;
  if (std::find(allowlist.exact_hosts.begin(), allowlist.exact_hosts.end(), host) !=
      allowlist.exact_hosts.end())
    return true;
  return std::any_of(allowlist.suffixes.begin(), allowlist.suffixes.end(),
                     [&](const std::string& s) { return host.ends_with(s); });
}

bool is_trusted_download_url(std::string_view url) {
  static const DownloadAllowlist list = DownloadAllowlist::standard(SiteConfig::from_build());
  return is_trusted_download_url(url, list);
}

Result<std::filesystem::path> safe_relative_join(const std::filesystem::path& root,
                                                 std::string_view relative) {
  std::string path(relative);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos ||
      path.find(':') != std::string::npos)
    return err("Safety guard blocked unsafe path: " + std::string(relative));
  std::filesystem::path out = root;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view piece = std::string_view(path).substr(start, end - start);
    if (piece == "..") return err("Safety guard blocked path traversal: " + std::string(relative));
    if (!piece.empty() && piece != ".") out /= std::string(piece);
    start = end + 1;
  }
  return out;
}

}  // namespace qx::mods
