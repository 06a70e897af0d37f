#pragma once
// The checks between a modpack's content and the disk: which download
// addresses may be fetched at all, and how a relative path from a pack becomes
// a path that cannot leave its target folder. Pure functions; no file is touched.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/site_config.h"

namespace qx::mods {

struct DownloadAllowlist {
  // Accepted when the host equals one of these.
  std::vector<std::string> exact_hosts;
  // Accepted when the host ends with one of these (each starts with a dot, so
  // the bare domain itself does not match).
  std::vector<std::string> suffixes;

  // The catalogue's, the code host's and the game files' hosts, plus the
  // product site's host when the build has one.
  static DownloadAllowlist standard(const SiteConfig& site);
};

// "https://" exactly, then a URL the judge accepts (http/url_judge.h: read
// alike by libcurl and a plain reading, no user information) that writes no
// port, whose host the allowlist accepts (letters compared in lower case).
bool is_trusted_download_url(std::string_view url, const DownloadAllowlist& allowlist);
// The same against the standard list of this build's site.
bool is_trusted_download_url(std::string_view url);

// `relative` uses '/' or '\' as separators. Refuses empty, rooted, NUL- or
// colon-holding texts ("Safety guard blocked unsafe path: ...") and any ".."
// piece ("Safety guard blocked path traversal: ..."); empty and "." pieces are
// skipped.
Result<std::filesystem::path> safe_relative_join(const std::filesystem::path& root,
                                                 std::string_view relative);

}  // namespace qx::mods
