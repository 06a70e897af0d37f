/*
 * Pins down how the URL judge reads a URL the way libcurl would fetch it, and how it refuses any
 * URL whose host could be read two ways, with each refusal given as a sentence naming the host and
 * the reason. Tests cover the plain judge, the judge for listed hosts that holds them to their
 * scheme's default port, judge_fetch and the order of its refusals, the phrase a caller uses for a
 * refused address, the local-host test, resolution of redirect Location values, and the
 * redirects_within host-list policy. Most cases are tables checked in a loop that prints the
 * failing URL.
 */
#include "platform/http/url_judge.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/http/http.h"

namespace qx::http {
namespace {

// "scheme host[:port]" of an accepted URL, or the refusal's sentence.
std::string judged(std::string_view url,
                   Result<UrlReading> (*judge)(std::string_view) = judge_url) {
  const auto r = judge(url);
  if (!r) return r.message();
  return r->scheme + " " + r->host + (r->port ? ":" + std::to_string(*r->port) : "");
}

// Builds the refusal sentence as the judge words it; the named host is the judge's normalised
// reading where it got that far (lower case, dotted decimal), otherwise the whole URL as given, as
// the port and relative rows show.
std::string refused(const std::string& host, const std::string& why) {
  return "Refused the address of " + host + ": " + why + ".";
}

TEST(UrlJudge, ReadsTheHostLibcurlFetchesOrRefuses) {
  // Reason phrases as the judge words them; each row below pairs a URL with either an accepted
  // reading or a refusal built from one of these.
  const std::string backslash = "it holds a backslash";
  const std::string user = "it holds user information";
  // This reason covers percent-encoded names, non-ASCII names and IP literals other than plain
  // dotted decimal, each of which libcurl would turn into a different host than the text shows.
  const std::string odd = "its host is not a plain name or address";
  // This reason covers a value out of range such as 99999, a sign as in +80, and a second colon;
  // an empty port is not refused, and a leading zero is read as decimal, so 0443 is 443.
  const std::string port = "its port is not a number";
  // This reason takes in "https:/host" and a bare "host/path": the reading needs "//" after the
  // scheme even where libcurl would still find a host.
  const std::string relative = "it is not an absolute address";
  const std::string space = "it holds white space or a control character";
  const struct {
    const char* url;
    std::string expected;
  } cases[] = {
      {"https://cdn.modrinth.com/data/a/b.jar", "https cdn.modrinth.com"},
      {"HTTPS://CDN.Modrinth.COM/x", "https cdn.modrinth.com"},
      {"ftp://github.com/x", "ftp github.com"},  // the scheme is the caller's to judge
      {"https://evil.example?cdn.modrinth.com", "https evil.example"},
      {"https://evil.example#@cdn.modrinth.com", "https evil.example"},
      {"https://evil.example/@cdn.modrinth.com", "https evil.example"},
      // The fetcher reads user "cdn.modrinth.com\" at host evil.example.net.
      {"https://cdn.modrinth.com\\@evil.example.net/x", refused("evil.example.net", backslash)},
      {"https://evil.example.net\\cdn.modrinth.com/x",
       refused("https://evil.example.net\\cdn.modrinth.com/x", backslash)},
      {"https://cdn.modrinth.com/a\\b", refused("cdn.modrinth.com", backslash)},
      {"https://cdn.modrinth.com@evil.example.net/x", refused("evil.example.net", user)},
      {"https://user:pw@cdn.modrinth.com/x", refused("cdn.modrinth.com", user)},
      {"https://@cdn.modrinth.com/x", refused("cdn.modrinth.com", user)},
      // Percent-encoded and look-alike hosts: libcurl decodes the first, IDN
      // would map the others onto ASCII names.
      {"https://cdn%2emodrinth.com/x", refused("cdn.modrinth.com", odd)},
      {"https://gith\xe2\x84\xaaub.com/", refused("gith\xe2\x84\xaaub.com", odd)},
      {"https://\xe2\x93\x9b"
       "ocalhost/",
       refused("\xe2\x93\x9b"
               "ocalhost",
               odd)},
      {"https://cdn.modrinth.com./x", "https cdn.modrinth.com."},
      // IP literals: dotted decimal only, since libcurl rewrites the others.
      {"https://127.0.0.1/x", "https 127.0.0.1"},
      {"https://127.1/x", refused("127.0.0.1", odd)},
      {"https://0x7f.0.0.1/x", refused("127.0.0.1", odd)},
      {"https://0177.0.0.1/x", refused("127.0.0.1", odd)},
      {"https://2130706433/x", refused("127.0.0.1", odd)},
      {"https://127.0.0.1./x", refused("127.0.0.1.", odd)},
      {"https://1.2.3.04/x", refused("1.2.3.4", odd)},
      {"https://[::1]:8443/x", "https [::1]:8443"},
      {"https://[::ffff:127.0.0.1]/x", "https [::ffff:127.0.0.1]"},
      {"https://[fe80::1%25eth0]/x", refused("[fe80::1]", odd)},
      {"https://[::1]x/", refused("https://[::1]x/", odd)},
      // Ports.
      {"https://cdn.modrinth.com:443/x", "https cdn.modrinth.com:443"},
      {"https://cdn.modrinth.com:0443/x", "https cdn.modrinth.com:443"},
      {"https://cdn.modrinth.com:/x", "https cdn.modrinth.com"},
      {"https://cdn.modrinth.com:99999/x", refused("https://cdn.modrinth.com:99999/x", port)},
      {"https://cdn.modrinth.com:+80/x", refused("https://cdn.modrinth.com:+80/x", port)},
      {"https://a:b:c/", refused("https://a:b:c/", port)},
      // What libcurl reads as absolute with a host, a plain reading does not.
      {"https:/cdn.modrinth.com/x", refused("cdn.modrinth.com", relative)},
      {"https:///cdn.modrinth.com/x", refused("cdn.modrinth.com", "it names no host")},
      {"cdn.modrinth.com/x", refused("cdn.modrinth.com/x", relative)},
      {"https://cdn.modrinth.com/a b", refused("https://cdn.modrinth.com/a b", space)},
      {"https://cdn.modrinth.com/a\tb", refused("https://cdn.modrinth.com/a\tb", space)},
  };
  // Streaming the URL into the failure message makes a failing row name itself.
  for (const auto& c : cases) EXPECT_EQ(judged(c.url), c.expected) << c.url;

  // Only the judge refuses user information; the reading reports it.
  const auto read = read_url("https://user@cdn.modrinth.com/x");
  // read_url is the reading without the judge's refusals: user information comes back as a flag,
  // while judge_url refuses the same URL.
  ASSERT_TRUE(read) << read.message();
  EXPECT_TRUE(read->user_info);
  EXPECT_EQ(read->host, "cdn.modrinth.com");
  EXPECT_EQ(read->rest, "/x");
}

// A listed host is trusted on its scheme's default port, however written.
TEST(UrlJudge, ListedHostsKeepToTheDefaultPort) {
  // The default port depends on the scheme, 443 for https and 80 for http, and a written default
  // passes; for ftp even a written 21 is refused, so there a listed host passes only with no port
  // at all.
  const struct {
    const char* url;
    std::string expected;
  } cases[] = {
      {"https://api.modrinth.com/v2", "https api.modrinth.com"},
      {"https://api.modrinth.com:443/v2", "https api.modrinth.com:443"},
      {"https://api.modrinth.com:0443/v2", "https api.modrinth.com:443"},
      {"http://api.modrinth.com:80/v2", "http api.modrinth.com:80"},
      {"ftp://github.com/x", "ftp github.com"},
      {"https://api.modrinth.com:8443/v2",
       "Refused the address of api.modrinth.com: its port 8443 is not the default port."},
      {"https://API.Adoptium.net:444/v3",
       "Refused the address of api.adoptium.net: its port 444 is not the default port."},
      {"https://api.modrinth.com:80/v2",
       "Refused the address of api.modrinth.com: its port 80 is not the default port."},
      {"http://api.modrinth.com:443/v2",
       "Refused the address of api.modrinth.com: its port 443 is not the default port."},
      {"ftp://github.com:21/x",
       "Refused the address of github.com: its port 21 is not the default port."},
      {"https://user@api.modrinth.com:8443/v2",
       "Refused the address of api.modrinth.com: it holds user information."},
  };
  // The last row shows user information is refused before the port is looked at.
  for (const auto& c : cases) EXPECT_EQ(judged(c.url, judge_listed_url), c.expected) << c.url;
}

// A URL about to be fetched is refused for the first thing wrong with it: the
// scheme, then the place (unreadable, this machine or its network), then a
// host the policy refuses on every port, then a port.
TEST(UrlJudge, AFetchIsRefusedForTheFirstThingWrong) {
  // redirects_within gives a predicate over whole URLs; here it serves as the host list of the
  // fetch rules.
  const auto listed = redirects_within({"cdn.modrinth.com"});
  // A policy that accepts every URL, to show the local-place check does not yield to the policy.
  const auto any = [](std::string_view) { return true; };
  // Rules for a redirect that must stay on one port: with any_port off, the rows show a URL passes
  // on its scheme's default port or on kept_port, and on no other.
  const auto kept = [](std::optional<std::uint16_t> port) {
    FetchRules r;
    r.any_port = false;
    r.kept_port = port;
    return r;
  };
  FetchRules list_rules;
  list_rules.allowed = listed;
  // Default-constructed rules refuse http and file: URLs but allow any host on any port; plain
  // differs only in letting http through.
  FetchRules plain;
  plain.allow_plain_http = true;
  FetchRules anything;
  anything.allowed = any;
  // A list that takes no written port at all, the default one included.
  FetchRules portless;
  // It reuses judge_url to see whether any port was written, so even ":443" fails this policy; a
  // listed host then gets the port reason and an unlisted one the host reason.
  portless.allowed = [listed](std::string_view u) {
    const auto reading = judge_url(u);
    return reading && !reading->port && listed(u);
  };
  const std::string ok = "fetched";
  const std::string scheme = "scheme";
  const std::string host = "host";
  const std::string port = "port";
  // Each row shows which check fires first: an http URL to an unlisted host on an odd port is
  // refused for its scheme, and a local or unreadable address is refused for its host even under
  // rules that accept anything.
  const struct {
    const char* url;
    FetchRules rules;
    std::string expected;
  } cases[] = {
      {"https://cdn.modrinth.com/x", list_rules, ok},
      {"https://cdn.modrinth.com:443/x", list_rules, ok},
      {"http://cdn.modrinth.com/x", list_rules, scheme},
      {"http://evil.example:8443/x", list_rules, scheme},
      {"file:///etc/passwd", {}, scheme},
      {"http://cdn.modrinth.com/x", plain, ok},
      // This machine and its network, whatever the policy says.
      {"https://127.0.0.1/x", anything, host},
      {"https://169.254.169.254/latest/meta-data", {}, host},
      {"https://192.168.1.1/x", {}, host},
      {"https://127.0.0.1:8443/x", kept(8443), host},
      {"http://[::1]/x", plain, host},
      {"https://cdn.modrinth.com\\@evil.example/x", {}, host},
      // A host off the list is named for itself on any port; a listed one on
      // another port, for its port.
      {"https://evil.example/x", list_rules, host},
      {"https://evil.example:8443/x", list_rules, host},
      {"https://cdn.modrinth.com:8443/x", list_rules, port},
      {"https://cdn.modrinth.com:443/x", portless, port},
      {"https://evil.example:443/x", portless, host},
      // Without a policy: any host; a redirect keeps to the default port or
      // its first URL's.
      {"https://evil.example:8443/x", {}, ok},
      {"https://cdn.modrinth.com:8443/x", kept(8443), ok},
      {"https://cdn.modrinth.com:443/x", kept(8443), ok},
      {"https://cdn.modrinth.com:9443/x", kept(8443), port},
  };
  for (const auto& c : cases) {
    // judge_fetch gives no value when the fetch may go ahead, otherwise one FetchRefusal, which
    // the chain below maps onto the row's word.
    const auto refused = judge_fetch(c.url, c.rules);
    const std::string got = !refused                           ? ok
                            : *refused == FetchRefusal::Scheme ? scheme
                            : *refused == FetchRefusal::Host   ? host
                                                               : port;
    EXPECT_EQ(got, c.expected) << c.url;
  }
}

// The words a caller's sentence takes for a refused address.
TEST(UrlJudge, ARefusedAddressIsNamedForWhatKeepsItOut) {
  const auto listed = redirects_within({"cdn.modrinth.com"});
  // refused_part_text returns nothing where the caller names the bare host (an unlisted or local
  // host), and a phrase where the host is acceptable but its port or scheme is not; a file: URL
  // and an unreadable one get fixed phrases.
  const std::pair<const char*, const char*> cases[] = {
      {"https://evil.example/x", nullptr},
      {"https://evil.example:8443/x", nullptr},
      {"https://127.0.0.1:8443/x", nullptr},
      {"https://cdn.modrinth.com:8443/x", "port 8443 of cdn.modrinth.com"},
      {"http://cdn.modrinth.com/x", "plain HTTP at cdn.modrinth.com"},
      {"http://evil.example:8443/x", "plain HTTP at evil.example"},
      {"file:///etc/passwd", "a file: address"},
      {"cdn.modrinth.com/x", "an unreadable address"},
  };
  // value_or turns the empty answer into a marker, so rows with nullptr compare as plain strings.
  for (const auto& [url, part] : cases)
    EXPECT_EQ(refused_part_text(url, listed).value_or("<host>"), part ? part : "<host>") << url;
}

TEST(UrlJudge, LocalHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"LOCALHOST.", true},
      {"api.localhost", true},
      {"ip6-localhost", true},
      {"127.0.0.1", true},
      {"127.255.1.2", true},
      {"0.0.0.0", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"192.168.1.1", true},
      {"192.169.1.1", false},
      {"169.254.169.254", true},
      {"8.8.8.8", false},
      {"[::1]", true},
      {"[::]", true},
      {"[fe80::1]", true},
      {"[febf::1]", true},
      {"[fec0::1]", false},
      {"[fc00::1]", true},
      {"[fd12:3456::1]", true},
      {"[::ffff:127.0.0.1]", true},
      {"[::ffff:10.0.0.1]", true},
      {"[::ffff:8.8.8.8]", false},
      {"[2001:db8::1]", false},
      {"cdn.modrinth.com", false},
      {"localhost.example", false},
      {"notlocalhost", false},
      {"[::8.8.8.8]", false},
  };
  for (const auto& [host, local] : cases) EXPECT_EQ(is_local_host(host), local) << host;
}

TEST(UrlJudge, LocationsResolveAgainstTheUrlThatAnswered) {
  // The base carries a query so the rows show that a relative path drops it and "?y=2" replaces
  // it.
  const std::string from = "https://cdn.modrinth.com/data/a/b.jar?x=1";
  // A scheme-relative "//host" keeps the base's scheme, and an absolute Location has its scheme
  // lowered but its host's case kept. Nothing comes back for a backslash, a percent-encoded host,
  // a space, a missing "//", a hex IPv4 host or an empty host.
  const std::pair<const char*, const char*> cases[] = {
      {"/x", "https://cdn.modrinth.com/x"},
      {"c.jar", "https://cdn.modrinth.com/data/a/c.jar"},
      {"../c.jar", "https://cdn.modrinth.com/data/c.jar"},
      {"?y=2", "https://cdn.modrinth.com/data/a/b.jar?y=2"},
      {"//evil.example/x", "https://evil.example/x"},
      {"https://evil.example/x", "https://evil.example/x"},
      {"HTTPS://Evil.Example:8443/x", "https://Evil.Example:8443/x"},
      {"https://cdn.modrinth.com\\@evil.example.net/x", nullptr},
      {"\\\\evil.example\\x", nullptr},
      {"/a b.jar", nullptr},
      {"https://evil%2eexample/x", nullptr},
      {"//evil%2eexample/x", nullptr},
      {"https:/evil.example/x", nullptr},
      {"https:evil.example/x", nullptr},
      {"https://0x7f.1/x", nullptr},
      {"https:///evil.example/x", nullptr},
  };
  for (const auto& [location, expected] : cases) {
    const auto r = resolve_location(from, location);
    EXPECT_EQ(r.value_or("<none>"), expected ? expected : "<none>") << location;
  }
}

TEST(UrlJudge, RedirectsWithinListedHosts) {
  // The policy compares hosts without regard to case and allows only the default port, written or
  // not; a longer name ending in another domain, the listed name before "@" or before "\@", and
  // any URL under an empty list all fail.
  const auto policy = redirects_within({"api.modrinth.com"});
  EXPECT_TRUE(policy("https://api.modrinth.com/v2/x"));
  EXPECT_TRUE(policy("https://API.Modrinth.com:443/v2/x"));
  EXPECT_FALSE(policy("https://api.modrinth.com:8443/v2/x"));
  EXPECT_FALSE(policy("https://cdn.modrinth.com/v2/x"));
  EXPECT_FALSE(policy("https://api.modrinth.com.evil.example/v2/x"));
  EXPECT_FALSE(policy("https://api.modrinth.com@evil.example/v2/x"));
  EXPECT_FALSE(policy("https://api.modrinth.com\\@evil.example/v2/x"));
  EXPECT_FALSE(redirects_within({})("https://api.modrinth.com/"));
}

}  // namespace
}  // namespace qx::http
