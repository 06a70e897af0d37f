// The page's own requests to the hosts its policy names, behind a proxy with
// its own certificate authority (HTTPS_PROXY and SSL_CERT_FILE): they go
// through when the bundle holds the proxy's authority, are refused when it
// holds another, and a proxy that refuses every connection holds nothing up.

#include <gtest/gtest.h>

#include <string>

#include "fakenet/fakenet.h"
#include "shell_harness.h"

namespace qx::testing {
namespace {

TEST(TrustAhead, PageRequestsToPolicyHostsTrustTheBundlesAuthorityOnly) {
  QX_REQUIRE_DISPLAY();
  fakenet::Server net;
  net.serve("api.modrinth.com", "/v2/probe", "{}", "application/json");
  const fakenet::Server stranger;  // only its authority is used
  struct Case {
    const char* name;
    std::string bundle;
    std::string proxy;
    const char* outcome;
  } cases[] = {
      {"the proxy's authority", net.ca_path().string(), net.proxy_url(), "reached"},
      {"another authority", stranger.ca_path().string(), net.proxy_url(), "refused"},
      {"a proxy that refuses", net.ca_path().string(), "http://127.0.0.1:9", "refused"},
  };
  for (const Case& c : cases) {
    net.clear_log();
    ScopedEnv proxy("HTTPS_PROXY", c.proxy);
    ScopedEnv proxy_lower("https_proxy", c.proxy);
    ScopedEnv bundle("SSL_CERT_FILE", c.bundle);
    FakeHandler handler;
    std::string outcome = "the page did not load";
    run_shell(handler, [&](gtk::GtkShell& shell) {
      // An opaque request: its outcome tells the connection's fate whatever the answer's headers.
      auto r = shell.call_in_page(
          "main",
          "try { await fetch('https://api.modrinth.com/v2/probe', {mode: 'no-cors', cache: "
          "'no-store'}); return 'reached'; } catch (e) { return 'refused'; }");
      outcome = r.ok() ? r->get<std::string>() : r.message();
    });
    EXPECT_EQ(outcome, c.outcome) << c.name;
    std::size_t probes = 0;
    for (const auto& r : net.requests())
      if (r.host == "api.modrinth.com" && r.path == "/v2/probe") ++probes;
    EXPECT_EQ(probes, std::string(c.outcome) == "reached" ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace qx::testing
