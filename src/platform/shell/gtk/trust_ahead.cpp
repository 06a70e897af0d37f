#include "platform/shell/gtk/trust_ahead.h"

#include <gio/gio.h>

#include <string>

#include "platform/shell/gtk/g_ref.h"

namespace qx::gtk {

namespace {

struct Ahead {
  GRef<WebKitWebContext> context;
  std::shared_ptr<ExtraTrust> trust;
  GRef<GCancellable> cancel{g_cancellable_new()};
  std::size_t remaining = 0;
  guint timer = 0;
  std::function<void()> done;
};

struct Probe {
  std::shared_ptr<Ahead> ahead;
  PolicyHost host;
  GRef<GSocketClient> client;
  GRef<GTlsCertificate> vouched;
};

// GLib holds these shared pointers on the heap for a callback and frees them.
template <typename T>
std::shared_ptr<T>* hold(const std::shared_ptr<T>& p) {
  return new std::shared_ptr<T>(p);
}
template <typename T>
std::shared_ptr<T>& held(gpointer data) {
  return *static_cast<std::shared_ptr<T>*>(data);
}
void free_held_ahead(gpointer data) {
  delete static_cast<std::shared_ptr<Ahead>*>(data);
}
void free_held_probe(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<Probe>*>(data);
}

void on_allowances_applied(GObject* manager, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Ahead>> owned(static_cast<std::shared_ptr<Ahead>*>(data));
  GError* error = nullptr;
  GList* items = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                          result, &error);
  const GRef<GError> failure(error);
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  const auto done = std::move((*owned)->done);
  if (done) done();
}

// The allowances reach the network process on the browser's own channel to it,
// the page's requests on another, through the page's process. A data query sent
// after the allowances on the same channel is answered only once the network
// process has applied them: the page waits for that answer.
void finish(const std::shared_ptr<Ahead>& ahead) {
  if (ahead->timer) g_source_remove(ahead->timer);
  ahead->timer = 0;
  webkit_website_data_manager_fetch(
      webkit_web_context_get_website_data_manager(ahead->context.get()),
      WEBKIT_WEBSITE_DATA_HSTS_CACHE, nullptr, on_allowances_applied, hold(ahead));
}

gboolean on_limit(gpointer data) {
  const auto& ahead = held<Ahead>(data);
  ahead->timer = 0;
  g_cancellable_cancel(ahead->cancel.get());
  return G_SOURCE_REMOVE;
}

// Only when the system does not trust the certificate.
gboolean on_accept_certificate(GTlsConnection*, GTlsCertificate* peer, GTlsCertificateFlags,
                               gpointer data) {
  const auto& probe = held<Probe>(data);
  if (!probe->ahead->trust->vouches_for(peer, probe->host.host)) return FALSE;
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
                        hold(held<Probe>(data)), free_held_probe, GConnectFlags(0));
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Probe>> owned(static_cast<std::shared_ptr<Probe>*>(data));
  const std::shared_ptr<Probe> probe = *owned;
  GError* error = nullptr;
  const GRef<GSocketConnection> connection(
      g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, &error));
  const GRef<GError> failure(error);
  const auto& ahead = probe->ahead;
  if (connection && probe->vouched)
    ahead->trust->allow_once(ahead->context.get(), probe->vouched.get(), probe->host.host);
  // The client's handlers hold the probe: letting the client go lets both go.
  probe->client.reset();
  if (--ahead->remaining == 0) finish(ahead);
}

}  // namespace

void allow_policy_hosts_ahead(WebKitWebContext* context, std::shared_ptr<ExtraTrust> trust,
                              GProxyResolver* resolver, const std::vector<PolicyHost>& hosts,
                              std::chrono::milliseconds limit, std::function<void()> done) {
  auto ahead = std::make_shared<Ahead>();
  ahead->context = add_ref(context);
  ahead->trust = std::move(trust);
  ahead->done = std::move(done);
  ahead->remaining = hosts.size();
  if (hosts.empty() || !ahead->trust) {
    ahead->remaining = 0;
    finish(ahead);
    return;
  }
  ahead->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), on_limit,
                                    hold(ahead), free_held_ahead);
  const auto io_limit = std::chrono::ceil<std::chrono::seconds>(limit);
  for (const PolicyHost& host : hosts) {
    auto probe = std::make_shared<Probe>();
    probe->ahead = ahead;
    probe->host = host;
    probe->client.reset(g_socket_client_new());
    GSocketClient* client = probe->client.get();
    g_socket_client_set_tls(client, TRUE);
    g_socket_client_set_timeout(client, static_cast<guint>(io_limit.count()));
    if (resolver) g_socket_client_set_proxy_resolver(client, resolver);
    g_signal_connect_data(client, "event", G_CALLBACK(on_client_event), hold(probe),
                          free_held_probe, GConnectFlags(0));
    // GLib brackets an IPv6 address.
    const GRef<char> uri(g_uri_join(G_URI_FLAGS_NONE, "https", nullptr, host.host.c_str(),
                                    host.port, "", nullptr, nullptr));
    g_socket_client_connect_to_uri_async(client, uri.get(), 443, ahead->cancel.get(), on_connected,
                                         hold(probe));
  }
}

}  // namespace qx::gtk
