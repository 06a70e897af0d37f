// quarrix-testbridge: the launcher's back end and start-up behind a headless
// shell, reachable on 127.0.0.1 with a random per-run token. Prints exactly one
// line, {"url":"http://127.0.0.1:PORT/?token=TOKEN"}, once it is ready.
// QX_BRIDGE_SITE, when set, replaces the build's product site: "https://HOST",
// or empty for a build without one (browser tests check both). Its fake
// internet runs on this machine, so its online requests have the loopback limits.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "main/app_main.h"
#include "platform/shell/embedded_page.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/online_limits.h"
#include "testbridge/bridge_server.h"

int main() {
  // Never destroyed: detached threads may use them until the process ends.
  static qx::AssetSource assets(qx::embedded_page_assets());
  auto* shell = new qx::HeadlessShell;
  // Browser suites make thousands of calls, uploads among them: keep none.
  shell->keep_call_history(false);
  auto* server = new qx::testbridge::BridgeServer(*shell, assets, qx::testbridge::random_token());
  shell->set_event_listener(
      [server](const std::string& event, const nlohmann::ordered_json& payload) {
        server->publish(event, payload);
      });
  auto port = server->start();
  if (!port.ok()) {
    std::cerr << "quarrix-testbridge: " << port.message() << "\n";
    return 1;
  }
  // Calls that arrive before the loop runs wait in the shell's queue.
  std::cout << nlohmann::json{{"url", server->url()}}.dump() << "\n" << std::flush;
  qx::StartupEnv env = qx::StartupEnv::system();
  if (const char* site = std::getenv("QX_BRIDGE_SITE")) env.site = qx::SiteConfig::from_url(site);
  env.limits = qx::testing::loopback_online_limits();
  // Never destroyed, as in the product.
  auto* app = new qx::Application();
  int status = qx::run_app(*shell, env, *app);
  std::fflush(nullptr);
  _exit(status);
}
