/*
 * Tests how proxy variables are read into a ProxyEnvironment and the GIO proxy resolver built from
 * one. The first test feeds read_proxy_environment a lookup over each case's map and checks the
 * chosen HTTPS, HTTP and all-protocol proxies, the ignored-host list, the direct flag and any().
 * The second test builds resolvers from hand-filled environments and asks which proxy each URI is
 * sent to.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/shell/gtk/web_network.h"

namespace qx::gtk {
namespace {

// The web views read the proxy variables as libcurl does for the HTTP engine.
TEST(ProxyEnvironment, ReadsTheVariablesTheEngineHonours) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string https, http, all;
    std::vector<std::string> ignore;
    // direct defaults to false, so only the case that expects a direct connection spells it out.
    bool direct = false;
  } cases[] = {
      {{}, "", "", "", {}},
      {{{"HTTPS_PROXY", "http://up:1"}}, "http://up:1", "", "", {}},
      {{{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:1"}},
       "http://low:1",
       "",
       "",
       {}},
      // Only the lower-case name counts for plain HTTP (an upper-case one can come from a CGI
      // header).
      {{{"HTTP_PROXY", "http://up:1"}}, "", "", "", {}},
      {{{"http_proxy", "http://p:1"}, {"ALL_PROXY", "socks5://a:2"}},
       "",
       "http://p:1",
       "socks5://a:2",
       {}},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://up:1"}}, "http://up:1", "", "", {}},
      {{{"all_proxy", "http://a:1"}, {"NO_PROXY", " localhost, .example.com,,127.0.0.1 "}},
       "",
       "",
       "http://a:1",
       {"localhost", ".example.com", "127.0.0.1"}},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", " * "}}, "", "", "", {}, true},
  };
  for (const auto& c : cases) {
    const auto got = read_proxy_environment([&](const char* name) -> const char* {
      const auto it = c.vars.find(name);
      return it == c.vars.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(got.https, c.https);
    EXPECT_EQ(got.http, c.http);
    EXPECT_EQ(got.all, c.all);
    EXPECT_EQ(got.ignore_hosts, c.ignore);
    EXPECT_EQ(got.direct, c.direct);
    // any() is true whenever direct is set, even though a direct environment holds no proxy URL at
    // all.
    EXPECT_EQ(got.any(), c.direct || !(c.https.empty() && c.http.empty() && c.all.empty()));
  }
}

// The shell's own connections beside the views take the views' proxies.
TEST(ProxyEnvironment, ResolverSendsEachAddressWhereTheViewsDo) {
  ProxyEnvironment none;
  EXPECT_EQ(proxy_resolver_for(none), nullptr);  // GIO's default, which follows the desktop

  ProxyEnvironment direct;
  direct.direct = true;
  ProxyEnvironment proxied;
  proxied.https = "http://tls-proxy:3128";
  proxied.http = "http://web-proxy:3128";
  proxied.ignore_hosts = {"localhost", ".inside.example"};
  ProxyEnvironment all;
  all.all = "socks5://every:1080";
  const struct Case {
    const ProxyEnvironment* env;
    const char* uri;
    const char* proxy;
  } cases[] = {
      {&direct, "https://mc-heads.net", "direct://"},
      {&proxied, "https://mc-heads.net", "http://tls-proxy:3128"},
      {&proxied, "http://ipc.example", "http://web-proxy:3128"},
      {&proxied, "https://api.inside.example", "direct://"},
      {&all, "https://mc-heads.net", "socks5://every:1080"},
  };
  for (const auto& c : cases) {
    // The GRef holds the resolver. g_proxy_resolver_lookup returns a null-terminated string array
    // that g_strfreev releases, and only its first entry, the proxy chosen first, is compared.
    const GRef<GProxyResolver> resolver = proxy_resolver_for(*c.env);
    ASSERT_NE(resolver, nullptr) << c.uri;
    char** proxies = g_proxy_resolver_lookup(resolver.get(), c.uri, nullptr, nullptr);
    ASSERT_NE(proxies, nullptr) << c.uri;
    EXPECT_STREQ(proxies[0], c.proxy) << c.uri;
    g_strfreev(proxies);
  }
}

}  // namespace
}  // namespace qx::gtk
