#pragma once
// Before the page loads, the shell asks each host the page's policy names for
// its certificate, reaching it as the views will (through the same proxies),
// and allows for that host a certificate the system does not trust but the
// authorities of SSL_CERT_FILE vouch for (chain and host name). The views'
// load-failure signal covers main-frame loads only; this covers the page's
// images and requests. Main thread only.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/shell/gtk/policy_hosts.h"
#include "platform/shell/gtk/web_network.h"

namespace qx::gtk {

// Calls `done` on the main thread once every host has answered or failed and
// the allowances have reached the network process, within about `limit`.
// `resolver` may be null: GIO's default.
void allow_policy_hosts_ahead(WebKitWebContext* context, std::shared_ptr<ExtraTrust> trust,
                              GProxyResolver* resolver, const std::vector<PolicyHost>& hosts,
                              std::chrono::milliseconds limit, std::function<void()> done);

}  // namespace qx::gtk
