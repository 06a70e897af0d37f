#pragma once
// The guards every self-updater download passes: the URL must point into the
// product site's "/downloads/" area over HTTPS on the default port and name
// one of four file types, a staged build's name must be a bare file name, and
// the first bytes of the body must match the type the URL names. Pure functions.
//
// The URL is read by the URL judge (platform/http/url_judge.h): ASCII only, no
// white space or backslash anywhere, a host libcurl and a plain reading agree
// on; dot segments are resolved, and callers request the normalised text it
// returns (judged again), never the text they got.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/site_config.h"

namespace qx::updater {

inline constexpr std::uint64_t kMaxUpdateBytes = 209715200;  // 200 MiB

struct ParsedUrl {
  std::string scheme;  // lower case
  bool has_user_info = false;
  std::string host;      // lower case, as the URL judge reads it
  std::string port;      // digits, or empty
  std::string path;      // begins with "/", dot segments resolved
  std::string query;     // with its "?", or empty
  std::string fragment;  // with its "#", or empty

  // "https://host[:port]/path?query#fragment" (the default port dropped).
  std::string normalised() const;
};

// Nothing when the text is not an absolute URL of the strict form above.
std::optional<ParsedUrl> parse_url(std::string_view text);

Result<ParsedUrl> validate_update_url(std::string_view url, const SiteConfig& site);
Result<std::string> validate_staged_file_name(std::string_view name);
// `name` is the lower-cased normalised URL; ".exe" and ".exe.gz" name Linux
// executables (ELF) and their gzip form.
bool payload_matches_file_type(std::string_view head, std::string_view name);

// Exactly 64 hexadecimal digits, either case.
bool is_sha256_hex(std::string_view text);

}  // namespace qx::updater
