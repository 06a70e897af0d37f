#include "platform/shell/gtk/trust_ahead.h"

#include <gio/gio.h>

#include "platform/shell/gtk/g_ref.h"

namespace qx::gtk {

namespace {

struct Probe {
  GRef<WebKitWebContext> context;
  std::shared_ptr<ExtraTrust> trust;
  std::shared_ptr<const std::function<void(const std::string&)>> allowed;
  PolicyHost host;
  GRef<GSocketClient> client;
  GRef<GTlsCertificate> vouched;
};

// GLib holds these shared pointers on the heap for a callback and frees them.
std::shared_ptr<Probe>* hold(const std::shared_ptr<Probe>& p) {
  return new std::shared_ptr<Probe>(p);
}
std::shared_ptr<Probe>& held(gpointer data) {
  return *static_cast<std::shared_ptr<Probe>*>(data);
}
void free_held(gpointer data) {
  delete static_cast<std::shared_ptr<Probe>*>(data);
}
void free_held_closure(gpointer data, GClosure*) {
  free_held(data);
}

// Only when the system does not trust the certificate.
gboolean on_accept_certificate(GTlsConnection*, GTlsCertificate* peer, GTlsCertificateFlags,
                               gpointer data) {
  const auto& probe = held(data);
  if (!probe->trust->vouches_for(peer, probe->host.host)) return FALSE;
  probe->vouched = add_ref(peer);
  return TRUE;
}

void on_client_event(GSocketClient*, GSocketClientEvent event, GSocketConnectable*,
                     GIOStream* connection, gpointer data) {
  if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CLIENT_CONNECTION(connection)) return;
  // The protocols the views offer: a server that speaks only HTTP/2 refuses a
  // hello without them before it shows its certificate.
  const char* protocols[] = {"h2", "http/1.1", nullptr};
  g_tls_connection_set_advertised_protocols(G_TLS_CONNECTION(connection), protocols);
  g_signal_connect_data(connection, "accept-certificate", G_CALLBACK(on_accept_certificate),
                        hold(held(data)), free_held_closure, GConnectFlags(0));
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Probe>> owned(static_cast<std::shared_ptr<Probe>*>(data));
  const std::shared_ptr<Probe> probe = *owned;
  GError* error = nullptr;
  const GRef<GSocketConnection> connection(
      g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, &error));
  const GRef<GError> failure(error);
  // The client's handlers hold the probe: letting the client go lets both go.
  probe->client.reset();
  if (!connection || !probe->vouched ||
      !probe->trust->allow_once(probe->context.get(), probe->vouched.get(), probe->host.host))
    return;
  when_allowances_applied(probe->context.get(), [allowed = probe->allowed,
                                                 host = probe->host.host] { (*allowed)(host); });
}

}  // namespace

void allow_page_hosts(WebKitWebContext* context, const std::shared_ptr<ExtraTrust>& trust,
                      GProxyResolver* resolver, const std::vector<PolicyHost>& hosts,
                      std::function<void(const std::string& host)> allowed) {
  if (!trust) return;
  const auto shared_allowed =
      std::make_shared<const std::function<void(const std::string&)>>(std::move(allowed));
  for (const PolicyHost& host : hosts) {
    auto probe = std::make_shared<Probe>();
    probe->context = add_ref(context);
    probe->trust = trust;
    probe->allowed = shared_allowed;
    probe->host = host;
    probe->client.reset(g_socket_client_new());
    GSocketClient* client = probe->client.get();
    g_socket_client_set_tls(client, TRUE);
    // No time limit: nothing waits for a check, and a proxy slow to open its
    // tunnel is still the one the page's images come through.
    if (resolver) g_socket_client_set_proxy_resolver(client, resolver);
    g_signal_connect_data(client, "event", G_CALLBACK(on_client_event), hold(probe),
                          free_held_closure, GConnectFlags(0));
    // GLib brackets an IPv6 address.
    const GRef<char> uri(g_uri_join(G_URI_FLAGS_NONE, "https", nullptr, host.host.c_str(),
                                    host.port, "", nullptr, nullptr));
    g_socket_client_connect_to_uri_async(client, uri.get(), 443, nullptr, on_connected,
                                         hold(probe));
  }
}

}  // namespace qx::gtk
