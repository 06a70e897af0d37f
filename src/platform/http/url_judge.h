#pragma once
// The one judge of URLs. Every host a trust decision looks at (an allow-list,
// a service's own hosts, a redirect's target) is read here, by libcurl's URL
// parser, the one the engine's fetch uses, and only when a plain reading of
// the same text finds the same scheme, host and port: a URL that two parsers
// could read differently is refused rather than guessed at. Refused outright:
// backslashes, white space and control characters anywhere; percent-encoded,
// non-ASCII or otherwise unusual hosts; IPv4 addresses in any form but dotted
// decimal (libcurl reads "0x7f.1" as 127.0.0.1); and, in judge_url, user
// information ("https://trusted\@evil/..." is user "trusted\" at host "evil").
// A host on an allow-list is trusted on its scheme's default port only
// (judge_listed_url): another port of the same name may be another service.
// Pure functions; any thread.
//
//   auto u = qx::http::judge_url(link);
//   if (!u) return err(u.message());   // "Refused the address of evil.example: ..."
//   if (u->host != "cdn.example.net") ...

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qx::http {

struct UrlReading {
  std::string scheme;  // lower case
  // Lower case; an IPv6 address keeps its brackets.
  std::string host;
  // When the URL writes one.
  std::optional<std::uint16_t> port;
  // Only read_url lets it through.
  bool user_info = false;
  // Path, query and fragment, as written.
  std::string rest;
};

// Both readings of an absolute URL with a host, when they agree; otherwise
// "Refused the address of HOST: <why>." naming the host libcurl reads.
Result<UrlReading> read_url(std::string_view url);
// read_url, also refusing user information: the judge of every trust decision.
Result<UrlReading> judge_url(std::string_view url);
// judge_url, also refusing a port other than the scheme's default: the judge of
// every allow-list. "https://h:443/" is on the default port.
Result<UrlReading> judge_listed_url(std::string_view url);

// The port a reading is fetched on: the one written, else 443 for https and 80
// for http; nothing for another scheme that writes none.
std::optional<std::uint16_t> port_of(const UrlReading& u);
// Whether a reading writes no port or its scheme's default one.
bool on_default_port(const UrlReading& u);

// "localhost" and names under it, and loopback, private (RFC 1918, fc00::/7),
// link-local and unspecified addresses, IPv4 also mapped into IPv6. `host` as
// a reading gives it (lower case, IPv6 in brackets).
bool is_local_host(std::string_view host);

// `location` resolved against `from` by libcurl, as the next request's URL;
// nothing when it cannot be, when it holds a backslash, white space or a
// control character, or when it names a host that does not read the same both
// ways as written.
std::optional<std::string> resolve_location(std::string_view from, std::string_view location);

// A redirect policy that keeps to these hosts (lower case) on their default
// port, for Request::redirect_allowed.
std::function<bool(std::string_view url)> redirects_within(std::vector<std::string> hosts);

// What keeps a URL that is about to be fetched out: the first thing wrong, in
// the order a sentence names it.
enum class FetchRefusal {
  // Neither HTTPS nor, where the request allows it, plain HTTP.
  Scheme,
  // Refused by judge_url, a loopback, private or link-local host, or a host
  // the caller's policy refuses whatever its port.
  Host,
  // A host the policy trusts on its default port, on another port.
  Port,
};

struct FetchRules {
  bool allow_plain_http = false;
  // The caller's policy over the whole URL (an allow-list, a service's own
  // hosts); unset: any host.
  std::function<bool(std::string_view url)> allowed;
  // Whether any port may be used (a first URL). Otherwise only the scheme's
  // default and `kept_port` (a redirect keeps to its first URL's port).
  bool any_port = true;
  std::optional<std::uint16_t> kept_port;
};

// The one judgement of a URL about to be fetched: the first URL of a request
// from outside input (in the transfer kit) and every redirect's target (in the
// engine). Nothing when it may be fetched. The policy is asked about `url`
// first, whatever else is wrong with it, so that a policy that records what it
// refuses learns of every refused URL; a refused URL that writes a port is
// asked about once more without it, to tell a port from a host.
std::optional<FetchRefusal> judge_fetch(std::string_view url, const FetchRules& rules);

}  // namespace qx::http
