#pragma once
// The page loads at once; meanwhile the shell asks each host the page can
// reach for its certificate, reaching it as the views will (through the same
// proxies), and allows for that host a certificate the system does not trust
// but the authorities of SSL_CERT_FILE vouch for (chain and host name). The
// views' load-failure signal covers main-frame loads only; this covers the
// page's images and requests, which the page loads again from a host once it
// hears that the host is allowed. Main thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/gtk/policy_hosts.h"
#include "platform/shell/gtk/web_network.h"

namespace qx::gtk {

// Asks every host at once, each for as long as it takes, and returns without
// waiting.
// Calls `allowed(host)` on the main thread for each host whose certificate was
// allowed now, once the allowance has reached the network process: a load that
// starts after the call meets it. A host that fails gets no call.
// `resolver` may be null: GIO's default.
void allow_page_hosts(WebKitWebContext* context, const std::shared_ptr<ExtraTrust>& trust,
                      GProxyResolver* resolver, const std::vector<PolicyHost>& hosts,
                      std::function<void(const std::string& host)> allowed);

}  // namespace qx::gtk
