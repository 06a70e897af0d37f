/*
 * Checks a self-update download before and after it is fetched. parse_url reads a URL through the
 * URL judge into ParsedUrl parts, with dot segments resolved. validate_update_url puts that
 * reading through the site, port, path and file-type rules and returns the parts whose
 * normalised() text is what gets requested. validate_staged_file_name reduces a release's fileName
 * to its last component, and payload_matches_file_type and is_sha256_hex check the body's first
 * bytes and a published digest. The functions share no state and may run in any order.
 */
#include "updater/update_guards.h"

#include <vector>

#include "platform/http/url_judge.h"
#include "platform/text.h"

namespace qx::updater {

namespace {

// Removes "." and ".." segments (and their percent-free spellings only: an
// encoded dot stays as it is and the path guard refuses it).
std::string resolve_dots(std::string_view path) {
  // Kept segments point into `path`, so the result is built before returning. A ".." pops the last
  // kept segment and never climbs above the root: "/a/b/../c" keeps "a", keeps "b", drops "b",
  // keeps "c" and gives "/a/c". The first character is skipped unread, so `path` must start with
  // "/".
  std::vector<std::string_view> out;
  std::size_t at = 1;  // after the leading "/"
  bool trailing_slash = false;
  for (;;) {
    const std::size_t slash = path.find('/', at);
    const std::string_view seg =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    const bool last = slash == std::string_view::npos;
    // A dot segment at the end keeps the slash after the folder it leaves: "/a/." and "/a/b/.."
    // both give "/a/".
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing_slash = true;
    } else if (seg == ".") {
      trailing_slash = true;
    } else {
      // Empty segments are kept, so "/a//b" stays "/a//b", and "/" alone yields one empty segment
      // and comes back as "/".
      out.push_back(seg);
      trailing_slash = false;
    }
    if (last) break;
    at = slash + 1;
  }
  std::string result;
  for (const auto seg : out) {
    result += '/';
    result += seg;
  }
  // Covers "/.." and "/.", which keep nothing and give "/".
  if (trailing_slash || result.empty()) result += '/';
  return result;
}

}  // namespace

// parse_url leaves `port` empty for 443 under https, so the text carries a port only when it
// differs from that.
std::string ParsedUrl::normalised() const {
  std::string out = scheme + "://" + host;
  if (!port.empty()) out += ":" + port;
  return out + path + query + fragment;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Any byte of 0x80 or above refuses the text before the judge reads it.
  for (const unsigned char c : text)
    if (c >= 0x80) return std::nullopt;
  const auto reading = http::read_url(text);
  if (!reading) return std::nullopt;
  ParsedUrl url;
  url.scheme = reading->scheme;
  url.has_user_info = reading->user_info;
  url.host = reading->host;
  if (reading->port && !(*reading->port == 443 && url.scheme == "https"))
    url.port = std::to_string(*reading->port);

  std::string_view rest = reading->rest;
  // The fragment is split off first, so a "?" inside it stays there: "/a#x?y" gives path "/a", no
  // query and fragment "#x?y".
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash));
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question));
    rest = rest.substr(0, question);
  }
  url.path = resolve_dots(rest.empty() ? std::string_view("/") : rest);
  return url;
}

Result<ParsedUrl> validate_update_url(std::string_view text, const SiteConfig& site) {
  // Without a configured site there is no host to compare with, so nothing passes.
  if (!site.is_set()) return err(std::string(kNoSiteText));
  auto url = parse_url(text::trim(text));
  if (!url) return err("Refused update: invalid download URL.");
  const std::string untrusted =
      "Security block: refused to download update from an untrusted host.";
  // The host must equal the site's host lower-cased, and user info refuses the URL even on the
  // right host.
  if (url->scheme != "https" || url->has_user_info || url->host != text::to_lower_ascii(site.host))
    return err(untrusted);
  // The normalised text is what gets fetched: it is judged as such. The site
  // on another port is named for its port, the first thing wrong with it.
  if (const auto fetched = http::judge_listed_url(url->normalised());
      !fetched || fetched->host != url->host) {
    // Reached when the listed judge refuses or reads another host. If a plain judging still reads
    // the same host but not on the default port, that port is named; otherwise the generic host
    // sentence is returned.
    if (const auto read = http::judge_url(url->normalised());
        read && read->host == url->host && !http::on_default_port(*read))
      return err("Security block: refused to download update from port " +
                 std::to_string(*read->port) + " of " + read->host + ".");
    return err(untrusted);
  }
  const std::string lower_path = text::to_lower_ascii(url->path);
  // The prefix test is case-sensitive on the path as given, while the other tests use the
  // lower-cased copy. After dot resolution any ".." left sits inside a segment, as in
  // "/downloads/x..exe", and is still refused, as is an encoded dot in either case.
  if (!url->path.starts_with("/downloads/") || lower_path.find("..") != std::string::npos ||
      lower_path.find("%2e") != std::string::npos || lower_path.find('\\') != std::string::npos)
    return err("Security block: update URL path must be under https://" + site.host +
               "/downloads/.");
  // The query and fragment are not part of `path`, so "/downloads/Setup.EXE?x=1" counts as ending
  // in ".exe" here.
  if (!(lower_path.ends_with(".exe") || lower_path.ends_with(".exe.gz") ||
        lower_path.ends_with(".msi") || lower_path.ends_with(".zip")))
    return err("Security block: unsupported update file type.");
  return std::move(*url);
}

Result<std::string> validate_staged_file_name(std::string_view name) {
  // Trimming comes before the drive test, so " C:x.exe" loses its drive prefix too.
  const std::string trimmed = text::trim(name);
  std::string_view rest = trimmed;
  // A drive ("C:") or share ("\\server\share") prefix belongs to no component.
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    rest.remove_prefix(2);
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // Both separators split. Empty parts are dropped, and so is a "." that is not first:
  // "C:\\dir\\.\\app.exe" gives "dir" and "app.exe".
  while (at <= rest.size()) {
    const std::size_t sep = rest.find_first_of("/\\", at);
    const std::string_view part =
        rest.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at);
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    at = sep + 1;
  }
  const bool share = trimmed.starts_with("\\\\") || trimmed.starts_with("//");
  // A share path with only its server and share names, such as "\\\\srv\\share", names no file and
  // is refused. With more parts, the last is taken as usual.
  if (share && parts.size() <= 2) parts.clear();  // only the server and share names
  // A trailing ".." refuses the name, as in "dir/..", while "../app.exe" still yields "app.exe".
  if (parts.empty() || parts.back() == "..")
    return err("The staged release did not provide a valid fileName.");
  const std::string_view last = parts.back();
  // Only a lone leading "." can reach here as "."; an embedded NUL also refuses the name.
  if (last == "." || last == ".." || last.find('\0') != std::string_view::npos)
    return err("The staged release fileName is not a bare file name.");
  return std::string(last);
}

bool payload_matches_file_type(std::string_view head, std::string_view name) {
  // Heads shorter than four bytes fail, even for the two-byte gzip prefix.
  if (head.size() < 4) return false;
  const auto begins = [&](std::string_view magic) { return head.starts_with(magic); };
  // Names with none of the four suffixes never match.
  if (name.ends_with(".exe.gz")) return begins("\x1F\x8B");
  if (name.ends_with(".exe"))
    return begins(
        "\x7F"
        "ELF");
  if (name.ends_with(".msi")) return begins("\xD0\xCF\x11\xE0");
  if (name.ends_with(".zip")) return begins("PK\x03\x04");
  return false;
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace qx::updater
