#pragma once
// The web views reach the network the way the HTTP engine does: through the
// proxies the usual environment variables name, and trusting the authorities
// of SSL_CERT_FILE besides the system's. Without those variables the views keep
// the desktop's own proxy settings and trust.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/gtk/env_lookup.h"
#include "platform/shell/gtk/g_ref.h"

namespace qx::gtk {

struct ProxyEnvironment {
  std::string https;  // https_proxy, else HTTPS_PROXY
  std::string http;   // http_proxy (the upper-case name is not honoured, as in libcurl)
  std::string all;    // all_proxy, else ALL_PROXY
  std::vector<std::string> ignore_hosts;  // no_proxy, else NO_PROXY, split at commas
  bool direct = false;                    // no_proxy "*": no proxy for any host
  bool any() const { return direct || !https.empty() || !http.empty() || !all.empty(); }
};

ProxyEnvironment read_proxy_environment(const EnvLookup& getenv);

// Sets the data manager's proxies when the environment names any.
void apply_proxy_environment(WebKitWebsiteDataManager* data, const ProxyEnvironment& env);

// The same proxies for a connection the shell makes itself; nothing when the
// environment names none (GIO's default resolver then follows the desktop, as
// the views do).
GRef<GProxyResolver> proxy_resolver_for(const ProxyEnvironment& env);

// The extra authorities of SSL_CERT_FILE. A main-frame load that failed on a
// certificate these authorities vouch for (chain and host name) is allowed for
// that host once and reloaded.
class ExtraTrust {
 public:
  // Nothing when SSL_CERT_FILE is unset or holds no readable authorities.
  static std::unique_ptr<ExtraTrust> from_environment(const EnvLookup& getenv);
  ExtraTrust(const ExtraTrust&) = delete;
  ExtraTrust& operator=(const ExtraTrust&) = delete;

  bool vouches_for(GTlsCertificate* certificate, const std::string& host) const;
  // Allows `certificate` for `host` in `context` unless it already was (a second
  // failure with the same certificate is a real one); true when it allowed it now.
  bool allow_once(WebKitWebContext* context, GTlsCertificate* certificate, const std::string& host);

 private:
  explicit ExtraTrust(GRef<GTlsDatabase> database) : database_(std::move(database)) {}
  GRef<GTlsDatabase> database_;
  struct Allowed {
    std::string host;
    GRef<GTlsCertificate> certificate;
  };
  std::vector<Allowed> allowed_;
};

// Calls `then` on the main thread once the allowances made so far in `context`
// are in force. They reach the network process on the browser's own channel to
// it, a page's loads on another, through the page's process: a load sent at once
// can overtake them there. A data query sent after them on the same channel is
// answered only once the network process has applied them.
void when_allowances_applied(WebKitWebContext* context, std::function<void()> then);

}  // namespace qx::gtk
