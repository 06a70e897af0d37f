#include "platform/shell/gtk/policy_hosts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qx::gtk {

void PrintTo(const PolicyHost& h, std::ostream* os) {
  *os << h.host << ":" << h.port;
}

namespace {

TEST(PolicyHosts, EachHttpsSourceOnceInOrder) {
  struct Case {
    const char* policy;
    std::vector<PolicyHost> hosts;
  } cases[] = {
      {"default-src 'self'; img-src 'self' data: blob:;", {}},
      {"img-src 'self' https://mc-heads.net https://cdn.modrinth.com; connect-src ipc: "
       "http://ipc.localhost https://api.modrinth.com https://mc-heads.net;",
       {{"mc-heads.net", 443}, {"cdn.modrinth.com", 443}, {"api.modrinth.com", 443}}},
      // A port of its own, upper case, a wildcard, a path and a plain-HTTP source.
      {"connect-src HTTPS://Site.Example:8443 https://*.cdn.example https://files.example/v1/ "
       "http://plain.example",
       {{"site.example", 8443}, {"files.example", 443}}},
      {"img-src https:// https:;", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(policy_https_hosts(c.policy), c.hosts) << c.policy;
}

}  // namespace
}  // namespace qx::gtk
