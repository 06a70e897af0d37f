/*
 * Reads proxy settings from the environment into one ProxyEnvironment and turns that record into
 * WebKit proxy settings for the views and a GIO resolver for the shell's own connections, so both
 * route hosts alike. ExtraTrust loads the SSL_CERT_FILE authorities as a TLS database and checks a
 * presented chain and host name against them. allow_once remembers each host and certificate pair
 * it grants, so a pair is granted only once. when_allowances_applied sends an HSTS data query
 * after the allowances as a barrier, and its reply marks them as applied.
 */
#include "platform/shell/gtk/web_network.h"

#include "platform/text.h"

namespace qx::gtk {

namespace {

// Takes back ownership of the callback that when_allowances_applied allocated, so it is freed even
// if `then` throws. The fetched items and any error are discarded, because only the arrival of the
// reply matters.
void on_data_fetched(GObject* manager, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
  GError* error = nullptr;
  GList* items = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                          result, &error);
  const GRef<GError> failure(error);
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  (*then)();
}

// An empty value counts as unset, so no_proxy="" falls through to NO_PROXY; with none set the
// result is an empty string.
std::string first_set(const EnvLookup& getenv, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* v = getenv(name); v && *v) return v;
  return {};
}

}  // namespace

ProxyEnvironment read_proxy_environment(const EnvLookup& getenv) {
  ProxyEnvironment env;
  // no_proxy "*" (after trimming) returns before any proxy variable is read, leaving only `direct`
  // set.
  const std::string no_proxy = first_set(getenv, {"no_proxy", "NO_PROXY"});
  if (text::trim(no_proxy) == "*") {
    env.direct = true;
    return env;
  }
  env.https = first_set(getenv, {"https_proxy", "HTTPS_PROXY"});
  env.http = first_set(getenv, {"http_proxy"});
  env.all = first_set(getenv, {"all_proxy", "ALL_PROXY"});
  // Splits at commas, trims each piece and drops empty ones: "a.com, ,b.com," yields {"a.com",
  // "b.com"}, and the trailing comma leaves `rest` empty, which ends the loop.
  for (std::string_view rest = no_proxy; !rest.empty();) {
    const auto comma = rest.find(',');
    std::string host = text::trim(rest.substr(0, comma));
    if (!host.empty()) env.ignore_hosts.push_back(std::move(host));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return env;
}

// With nothing named, the data manager is left untouched, so the views keep the desktop's
// settings.
void apply_proxy_environment(WebKitWebsiteDataManager* data, const ProxyEnvironment& env) {
  if (!env.any()) return;
  if (env.direct) {
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                           nullptr);
    return;
  }
  // WebKit takes a null-terminated array of C strings; the pointers stay valid while `env` does,
  // which covers the call.
  std::vector<const char*> ignore;
  for (const auto& h : env.ignore_hosts) ignore.push_back(h.c_str());
  ignore.push_back(nullptr);
  // all_proxy becomes the default proxy (null when unset), and the https and http entries override
  // it per scheme.
  const GRef<WebKitNetworkProxySettings> settings(webkit_network_proxy_settings_new(
      env.all.empty() ? nullptr : env.all.c_str(), ignore.data()));
  if (!env.https.empty())
    webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "https", env.https.c_str());
  if (!env.http.empty())
    webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "http", env.http.c_str());
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings.get());
}

// Mirrors apply_proxy_environment with GIO's simple resolver. A null result tells callers to fall
// back to GIO's default resolver.
GRef<GProxyResolver> proxy_resolver_for(const ProxyEnvironment& env) {
  if (!env.any()) return nullptr;
  // A resolver without a default proxy answers "direct://" for any host.
  if (env.direct) return GRef<GProxyResolver>(g_simple_proxy_resolver_new(nullptr, nullptr));
  std::vector<char*> ignore;
  // GIO's constructor takes non-const gchar**, hence the cast.
  for (const auto& h : env.ignore_hosts) ignore.push_back(const_cast<char*>(h.c_str()));
  ignore.push_back(nullptr);
  GRef<GProxyResolver> resolver(
      g_simple_proxy_resolver_new(env.all.empty() ? nullptr : env.all.c_str(), ignore.data()));
  auto* simple = G_SIMPLE_PROXY_RESOLVER(resolver.get());
  if (!env.https.empty()) g_simple_proxy_resolver_set_uri_proxy(simple, "https", env.https.c_str());
  if (!env.http.empty()) g_simple_proxy_resolver_set_uri_proxy(simple, "http", env.http.c_str());
  return resolver;
}

// Returns null when SSL_CERT_FILE is unset or empty, or when the file cannot be loaded as a TLS
// database; the load error is dropped.
std::unique_ptr<ExtraTrust> ExtraTrust::from_environment(const EnvLookup& getenv) {
  const std::string file = first_set(getenv, {"SSL_CERT_FILE"});
  if (file.empty()) return nullptr;
  GError* error = nullptr;
  GRef<GTlsDatabase> database(g_tls_file_database_new(file.c_str(), &error));
  const GRef<GError> failure(error);
  if (!database) return nullptr;
  return std::unique_ptr<ExtraTrust>(new ExtraTrust(std::move(database)));
}

// Verifies only against the file's authorities, with `host` as the expected identity. Any flag,
// such as an unknown authority, expiry or a name mismatch, rejects the certificate, as does a null
// certificate or an empty host.
bool ExtraTrust::vouches_for(GTlsCertificate* certificate, const std::string& host) const {
  if (!certificate || host.empty()) return false;
  const GRef<GSocketConnectable> identity(g_network_address_new(host.c_str(), 443));
  GError* error = nullptr;
  const GTlsCertificateFlags flags = g_tls_database_verify_chain(
      database_.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
      nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  const GRef<GError> failure(error);
  return !failure && flags == 0;
}

// The duplicate check runs first, so a repeat failure with an already-allowed certificate returns
// false and is treated as real rather than reloaded forever. allowed_ gains one entry per distinct
// pair and is searched linearly.
bool ExtraTrust::allow_once(WebKitWebContext* context, GTlsCertificate* certificate,
                            const std::string& host) {
  for (const auto& a : allowed_)
    if (a.host == host && g_tls_certificate_is_same(a.certificate.get(), certificate)) return false;
  if (!vouches_for(certificate, host)) return false;
  allowed_.push_back({host, add_ref(certificate)});
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  return true;
}

// The HSTS query carries no data of interest. It is queued on the same channel after the
// allowances, so its reply proves they were applied; the heap callback is released in
// on_data_fetched.
void when_allowances_applied(WebKitWebContext* context, std::function<void()> then) {
  webkit_website_data_manager_fetch(webkit_web_context_get_website_data_manager(context),
                                    WEBKIT_WEBSITE_DATA_HSTS_CACHE, nullptr, on_data_fetched,
                                    new std::function<void()>(std::move(then)));
}

}  // namespace qx::gtk
