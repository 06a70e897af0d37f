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
    EXPECT_EQ(got.any(), c.direct || !(c.https.empty() && c.http.empty() && c.all.empty()));
  }
}

}  // namespace
}  // namespace qx::gtk
