/*
 * Tests reachable_https_hosts, which takes the header's policy and the document's policy and
 * returns the HTTPS hosts, with their ports, that both policies allow for the same kind of
 * request. The first test's table fixes the rules for fallback to default-src, ungoverned kinds,
 * wildcard and scheme sources, ports, case, paths and repeated directives. The second test applies
 * the function to the embedded page's own pair of policies.
 */
#include "platform/shell/gtk/policy_hosts.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/shell/embedded_page.h"

namespace qx::gtk {

// gtest finds PrintTo by argument-dependent lookup in PolicyHost's namespace, which is why it sits
// outside the anonymous namespace. A failing comparison then prints each host as host:port.
void PrintTo(const PolicyHost& h, std::ostream* os) {
  *os << h.host << ":" << h.port;
}

namespace {

TEST(PolicyHosts, AHostIsWithinReachWhereBothPoliciesAllowItForTheSameKindOfRequest) {
  struct Case {
    const char* name;
    const char* header;
    const char* document;
    std::vector<PolicyHost> hosts;
  } cases[] = {
      {"no HTTPS source",
       "default-src 'self'; img-src 'self' data: blob:;",
       "default-src 'self'; img-src 'self' data:;",
       {}},
      {"named by both, the document's order first",
       "img-src 'self' https://cdn.modrinth.com https://mc-heads.net; connect-src "
       "https://api.modrinth.com",
       "img-src https://mc-heads.net https://cdn.modrinth.com; connect-src ipc: "
       "http://ipc.localhost https://api.modrinth.com https://mc-heads.net;",
       {{"mc-heads.net", 443}, {"cdn.modrinth.com", 443}, {"api.modrinth.com", 443}}},
      {"left out by the document",
       "img-src https://mc-heads.net https://minotar.net",
       "img-src https://mc-heads.net",
       {{"mc-heads.net", 443}}},
      {"left out by the header",
       "img-src https://mc-heads.net",
       "img-src https://mc-heads.net https://minotar.net",
       {{"mc-heads.net", 443}}},
      {"allowed for another kind only",
       "img-src https://a.example; connect-src https://b.example",
       "img-src https://b.example; connect-src https://a.example",
       {}},
      {"default-src stands for a kind a policy leaves unnamed",
       "default-src 'self' https://a.example; connect-src https://b.example",
       "img-src https://a.example https://b.example; connect-src https://b.example",
       {{"a.example", 443}, {"b.example", 443}}},
      {"a kind no directive governs is open",
       "script-src 'self'",
       "img-src https://a.example; script-src 'self'",
       {{"a.example", 443}}},
      {"the other allows by pattern, star or scheme",
       "img-src https://*.cdn.example; connect-src *; font-src https:",
       "img-src https://x.cdn.example https://cdn.example; connect-src https://api.example; "
       "font-src https://fonts.example",
       {{"x.cdn.example", 443}, {"api.example", 443}, {"fonts.example", 443}}},
      {"a pattern names no host of its own",
       "img-src https://*.cdn.example",
       "img-src https://*.cdn.example",
       {}},
      {"ports, case, paths and plain HTTP",
       "connect-src HTTPS://Site.Example:8443 https://files.example/v1/ http://plain.example "
       "https://other.example:8443",
       "connect-src https://site.example:8443 https://files.example https://plain.example "
       "https://other.example",
       {{"site.example", 8443}, {"files.example", 443}}},
      {"the first of a repeated directive counts",
       "img-src https://a.example; img-src https://b.example",
       "img-src https://a.example https://b.example",
       {{"a.example", 443}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reachable_https_hosts(c.header, c.document), c.hosts) << c.name;
}

// The product site and the fallback skin service are in the header's policy
// only: the page never reaches them, so they are not asked for certificates.
TEST(PolicyHosts, ThePageReachesTheServicesBothOfItsPoliciesName) {
  // The expected order is the document's img-src hosts, then its connect-src hosts. A host allowed
  // for both kinds appears only once, at its first place: api.mcstatus.io is named in both
  // directives of both policies but is listed only after cdn.modrinth.com.
  const AssetSource assets(embedded_page_assets());
  EXPECT_EQ(reachable_https_hosts(assets.header_policy(), assets.document_policy()),
            (std::vector<PolicyHost>{{"mc-heads.net", 443},
                                     {"crafatar.com", 443},
                                     {"cdn.modrinth.com", 443},
                                     {"api.mcstatus.io", 443},
                                     {"api.modrinth.com", 443},
                                     {"piston-meta.mojang.com", 443},
                                     {"meta.fabricmc.net", 443}}));
}

}  // namespace
}  // namespace qx::gtk
