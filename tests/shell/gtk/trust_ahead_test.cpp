// The page's own requests to the hosts it can reach, behind a proxy with its
// own certificate authority (HTTPS_PROXY and SSL_CERT_FILE): they go through
// once the page hears that the host is allowed, when the bundle holds the
// proxy's authority; they are refused when it holds another, and a proxy that
// refuses every connection holds nothing up.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "fakenet/fakenet.h"
#include "shell_harness.h"
#include "support/wait_limit.h"

namespace qx::testing {
namespace {

// An opaque request: its outcome tells the connection's fate whatever the answer's headers.
constexpr const char* kProbeRequest =
    "try { await fetch('https://api.modrinth.com/v2/probe', {mode: 'no-cors', cache: "
    "'no-store'}); return 'reached'; } catch (e) { return 'refused'; }";

TEST(TrustAhead, PageRequestsToReachableHostsTrustTheBundlesAuthorityOnly) {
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
    // No tunnel opens before the page listens.
    net.hold_connects();
    ScopedEnv proxy("HTTPS_PROXY", c.proxy);
    ScopedEnv proxy_lower("https_proxy", c.proxy);
    ScopedEnv bundle("SSL_CERT_FILE", c.bundle);
    FakeHandler handler;
    std::string outcome = "the page did not load";
    run_shell(handler, [&](gtk::GtkShell& shell) {
      ASSERT_TRUE(shell.call_in_page("main", kHearAllowances).ok());
      net.release_connects();
      if (std::string(c.outcome) == "reached") {
        ASSERT_FALSE(
            wait_for(shell, "main", "window.allowedHosts.includes('api.modrinth.com')", kWaitLimit)
                .is_null());
      }
      auto r = shell.call_in_page("main", kProbeRequest);
      outcome = r.ok() ? r->get<std::string>() : r.message();
    });
    EXPECT_EQ(outcome, c.outcome) << c.name;
    std::size_t probes = 0;
    for (const auto& r : net.requests())
      if (r.host == "api.modrinth.com" && r.path == "/v2/probe") ++probes;
    EXPECT_EQ(probes, std::string(c.outcome) == "reached" ? 1u : 0u) << c.name;
  }
}

// Only the hosts both of the page's policies let it reach are asked for their
// certificates (the page's own images reach no others either): not the product
// site, nor the fallback skin service the document's policy leaves out.
TEST(TrustAhead, AsksExactlyTheHostsThePageCanReach) {
  QX_REQUIRE_DISPLAY();
  fakenet::Server net;
  ScopedEnv proxy("HTTPS_PROXY", net.proxy_url());
  ScopedEnv proxy_lower("https_proxy", net.proxy_url());
  ScopedEnv bundle("SSL_CERT_FILE", net.ca_path().string());
  const std::set<std::string> reachable = {
      "mc-heads.net",     "crafatar.com",           "cdn.modrinth.com", "api.mcstatus.io",
      "api.modrinth.com", "piston-meta.mojang.com", "meta.fabricmc.net"};
  const auto asked = [&] {
    const auto hosts = net.connect_hosts();
    return std::set<std::string>(hosts.begin(), hosts.end());
  };
  FakeHandler handler;
  run_shell(handler, [&](gtk::GtkShell&) {
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    for (auto seen = asked();
         !std::includes(seen.begin(), seen.end(), reachable.begin(), reachable.end()) &&
         std::chrono::steady_clock::now() < end;
         seen = asked())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  EXPECT_EQ(asked(), reachable);
}

}  // namespace
}  // namespace qx::testing
