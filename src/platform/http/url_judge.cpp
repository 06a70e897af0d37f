// libcurl's reading of a URL checked against a plain one: scheme, "//", then
// the authority up to the first "/", "?" or "#", split at its last "@" and at
// the ":" before a port. Anything the plain reading cannot place is refused.

#include "platform/http/url_judge.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <utility>

#include "platform/http/curl_url.h"
#include "platform/text.h"

namespace qx::http {

namespace {

// Bytes 0x00 to 0x20, space included, and DEL.
bool judged_control_or_space(unsigned char c) {
  return c <= 0x20 || c == 0x7F;
}

bool judged_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool judged_digit(char c) {
  return c >= '0' && c <= '9';
}

// A host name of letters, digits, "-", "." and "_". A last label that begins
// with a digit makes resolvers read the name as an IPv4 address, in forms
// libcurl and they may not share: only plain dotted decimal is kept.
bool judged_plain_name(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host)
    if (!(judged_letter(c) || judged_digit(c) || c == '-' || c == '.' || c == '_')) return false;
  std::string_view last = host;
  // The trailing dot is dropped only to find the last label; inet_pton still gets the whole host,
  // so "1.2.3.4." is refused.
  if (last.ends_with('.')) last.remove_suffix(1);
  last.remove_prefix(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
  if (last.empty() || !judged_digit(last.front())) return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1;
}

// "[...]" around an IPv6 address without a zone.
bool judged_plain_ipv6(std::string_view host) {
  // Needs at least one character between the brackets; a zone such as "%eth0" fails inet_pton.
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  const std::string inner(host.substr(1, host.size() - 2));
  in6_addr v6{};
  return ::inet_pton(AF_INET6, inner.c_str(), &v6) == 1;
}

// `a` is in host order: 0/8, 127/8, 10/8, 172.16/12 (a >> 20 == 0xAC1), 192.168/16 and 169.254/16.
bool local_v4(std::uint32_t a) {
  const std::uint32_t first = a >> 24;
  return first == 0 || first == 127 || first == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 ||
         (a >> 16) == 0xA9FE;
}

bool local_v6(const in6_addr& v6) {
  const unsigned char* b = v6.s6_addr;
  if ((b[0] & 0xFE) == 0xFC) return true;                  // unique local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // link-local
  const bool zero_80 = std::all_of(b, b + 10, [](unsigned char x) { return x == 0; });
  const bool mapped = zero_80 && b[10] == 0xFF && b[11] == 0xFF;
  const bool compatible = zero_80 && b[10] == 0 && b[11] == 0;  // also :: and ::1
  if (!mapped && !compatible) return false;
  const std::uint32_t v4 = (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                           (std::uint32_t{b[14]} << 8) | std::uint32_t{b[15]};
  return local_v4(v4);
}

class Judging {
 public:
  // libcurl parses the URL once; read and refuse both use that handle.
  explicit Judging(std::string_view url) : url_(url), parsed_(detail::parse_url(url)) {}

  // Names libcurl's host in lower case, or else the first 200 characters of the raw URL.
  Error refuse(std::string_view why) const {
    std::string host;
    if (auto h = detail::url_part(parsed_, CURLUPART_HOST)) host = text::to_lower_ascii(*h);
    if (host.empty()) host = text::lossy_utf8(text::first_chars(url_, 200));
    return err("Refused the address of " + host + ": " + std::string(why) + ".");
  }

  Result<UrlReading> read() const {
    for (const char c : url_) {
      if (c == '\\') return refuse("it holds a backslash");
      if (judged_control_or_space(static_cast<unsigned char>(c)))
        return refuse("it holds white space or a control character");
    }
    UrlReading plain;
    // The scheme must start with a letter and its colon be followed by "//": "mailto:x" and
    // "https:/h" are refused.
    const std::size_t colon = url_.find(':');
    if (colon == std::string_view::npos || colon == 0 || !judged_letter(url_.front()) ||
        url_.substr(colon + 1, 2) != "//")
      return refuse("it is not an absolute address");
    for (const char c : url_.substr(0, colon))
      if (!(judged_letter(c) || judged_digit(c) || c == '+' || c == '-' || c == '.'))
        return refuse("it is not an absolute address");
    plain.scheme = text::to_lower_ascii(url_.substr(0, colon));

    // Skips "://".
    std::string_view authority = url_.substr(colon + 3);
    const std::size_t end = authority.find_first_of("/?#");
    if (end != std::string_view::npos) {
      plain.rest = std::string(authority.substr(end));
      authority = authority.substr(0, end);
    }
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      plain.user_info = true;
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // For a bracketed host the port colon is searched after "]", so the IPv6 colons are not taken
    // for it; "[" with no "]" is refused.
    const std::size_t close = authority.starts_with('[') ? authority.find(']') : 0;
    if (close == std::string_view::npos) return refuse("its host is not a plain name or address");
    if (const std::size_t sep = authority.find(':', close); sep != std::string_view::npos) {
      host = authority.substr(0, sep);
      port = authority.substr(sep + 1);
    }
    if (host.empty()) return refuse("it names no host");
    if (!(host.starts_with('[') ? judged_plain_ipv6(host) : judged_plain_name(host)))
      return refuse("its host is not a plain name or address");
    plain.host = text::to_lower_ascii(host);
    if (!port.empty()) {
      // At most five digits keeps stoul from overflowing; "99999" passes this test and is refused
      // by the 65535 check. A bare ":" leaves the port unset.
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(), judged_digit))
        return refuse("its port is not a number");
      const unsigned long value = std::stoul(std::string(port));
      if (value > 65535) return refuse("its port is not a number");
      plain.port = static_cast<std::uint16_t>(value);
    }

    // A URL that libcurl could not parse is refused even when the plain reading succeeded.
    if (!parsed_) return refuse("it is not an absolute address");
    const auto scheme = detail::url_part(parsed_, CURLUPART_SCHEME);
    const auto curl_host = detail::url_part(parsed_, CURLUPART_HOST);
    const auto curl_port = detail::url_part(parsed_, CURLUPART_PORT);
    // libcurl's user, password or login options each count as user info.
    const bool curl_user = detail::url_part(parsed_, CURLUPART_USER).has_value() ||
                           detail::url_part(parsed_, CURLUPART_PASSWORD).has_value() ||
                           detail::url_part(parsed_, CURLUPART_OPTIONS).has_value();
    const std::optional<std::string> plain_port =
        plain.port ? std::optional<std::string>(std::to_string(*plain.port)) : std::nullopt;
    // Lower-case scheme, lower-case host, port text and the presence of user info must all match,
    // or the URL is refused.
    if (!scheme || text::to_lower_ascii(*scheme) != plain.scheme || !curl_host ||
        text::to_lower_ascii(*curl_host) != plain.host || curl_port != plain_port ||
        curl_user != plain.user_info)
      return refuse("its host does not read the same to every URL parser");
    return plain;
  }

 private:
  std::string_view url_;
  detail::UrlHandle parsed_;
};

}  // namespace

Result<UrlReading> read_url(std::string_view url) {
  return Judging(url).read();
}

// read_url lets user info through; judge_url refuses it.
Result<UrlReading> judge_url(std::string_view url) {
  const Judging judging(url);
  auto reading = judging.read();
  if (reading && reading->user_info) return judging.refuse("it holds user information");
  return reading;
}

Result<UrlReading> judge_listed_url(std::string_view url) {
  auto reading = judge_url(url);
  if (reading && !on_default_port(*reading))
    return err("Refused the address of " + reading->host + ": its port " +
               std::to_string(*reading->port) + " is not the default port.");
  return reading;
}

namespace {

// Only https and http have a default port; for any other scheme port_of returns only the written
// port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> port_of(const UrlReading& u) {
  return u.port ? u.port : default_port(u.scheme);
}

bool on_default_port(const UrlReading& u) {
  return !u.port || u.port == default_port(u.scheme);
}

// Dropping a trailing dot makes "localhost." match. IPv4 literals are turned to host order for
// local_v4; IPv6 is recognised only in brackets.
bool is_local_host(std::string_view host) {
  std::string h = text::to_lower_ascii(host);
  if (h.ends_with('.')) h.pop_back();
  if (h == "localhost" || h.ends_with(".localhost") || h == "localhost.localdomain" ||
      h == "ip6-localhost" || h == "ip6-loopback")
    return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) return local_v4(ntohl(v4.s_addr));
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    in6_addr v6{};
    const std::string inner = h.substr(1, h.size() - 2);
    if (::inet_pton(AF_INET6, inner.c_str(), &v6) == 1) return local_v6(v6);
  }
  return false;
}

// Gives nothing for a backslash, white space or control character, a Location libcurl cannot
// resolve, or one whose written host differs from the resolved one. A path-only Location such as
// "/x" resolves onto `from` without that comparison.
std::optional<std::string> resolve_location(std::string_view from, std::string_view location) {
  for (const char c : location)
    if (c == '\\' || judged_control_or_space(static_cast<unsigned char>(c))) return std::nullopt;
  auto resolved = detail::resolve_url(from, location);
  if (!resolved) return std::nullopt;
  // A Location that names a host must itself read the same both ways: the
  // resolution writes hosts anew ("evil%2eexample" as "evil.example",
  // "https:/h" as "https://h") and would hide what the server wrote.
  std::string absolute;
  const std::size_t colon = location.find(':');
  const bool has_scheme =
      colon != std::string_view::npos && colon > 0 && judged_letter(location.front()) &&
      std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char c) {
                    return judged_letter(c) || judged_digit(c) || c == '+' || c == '-' || c == '.';
                  });
  if (has_scheme) {
    absolute = std::string(location);
  } else if (location.starts_with("//")) {
    // "//h/x" takes the scheme of `from`, or "https" when none can be read.
    absolute = detail::url_part(detail::parse_url(from), CURLUPART_SCHEME).value_or("https") + ":" +
               std::string(location);
  }
  if (!absolute.empty()) {
    const auto written = read_url(absolute);
    const auto fetched = read_url(*resolved);
    // Only scheme, host and port are compared; path and query may still be rewritten.
    if (!written || !fetched || written->scheme != fetched->scheme ||
        written->host != fetched->host || written->port != fetched->port)
      return std::nullopt;
  }
  return resolved;
}

namespace {

// `u` on its scheme's default port: "https://h:8443/x" as "https://h/x".
std::string on_default_port_form(const UrlReading& u) {
  // The reading comes from judge_url, which refused user info, so dropping the port is the only
  // change; `rest` keeps path, query and fragment.
  return u.scheme + "://" + u.host + u.rest;
}

}  // namespace

std::optional<FetchRefusal> judge_fetch(std::string_view url, const FetchRules& rules) {
  // The policy is asked once, before anything else; no policy counts as allowed.
  const bool listed = !rules.allowed || rules.allowed(url);
  if (const auto scheme = detail::url_part(detail::parse_url(url), CURLUPART_SCHEME)) {
    const std::string lower = text::to_lower_ascii(*scheme);
    if (lower != "https" && !(rules.allow_plain_http && lower == "http"))
      return FetchRefusal::Scheme;
  }
  const auto reading = judge_url(url);
  if (!reading || is_local_host(reading->host)) return FetchRefusal::Host;
  // A host the policy refuses is named for itself, whatever its port; one
  // it trusts without a port written, for the port it was written with (the
  // default one too, where the policy refuses any written port).
  if (!listed)
    return reading->port && rules.allowed(on_default_port_form(*reading)) ? FetchRefusal::Port
                                                                          : FetchRefusal::Host;
  // Unless any port is allowed, a written non-default port passes only when it equals the kept
  // port.
  if (!rules.any_port && !on_default_port(*reading) && port_of(*reading) != rules.kept_port)
    return FetchRefusal::Port;
  return std::nullopt;
}

// Hosts are compared exactly against the lower-case reading, so an entry with capitals never
// matches; judge_listed_url also refuses user info and non-default ports.
std::function<bool(std::string_view url)> redirects_within(std::vector<std::string> hosts) {
  return [hosts = std::move(hosts)](std::string_view url) {
    const auto reading = judge_listed_url(url);
    return reading && std::find(hosts.begin(), hosts.end(), reading->host) != hosts.end();
  };
}

}  // namespace qx::http
