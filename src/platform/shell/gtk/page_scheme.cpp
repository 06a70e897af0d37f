/*
 * Serves the embedded page through the app's own URI scheme. register_page_scheme installs serve
 * as the handler for the whole context, with the AssetSource as its data, and marks the scheme
 * secure and CORS-enabled. serve answers from the assets only when the URI lies under the page
 * origin and the requesting view carries the mark set by mark_page_view. Every other request gets
 * a plain-text 404. Each response carries the status, the content type (also as a header), the
 * page's CSP when it has one, and nosniff.
 */
#include "platform/shell/gtk/page_scheme.h"

#include <string>

#include "platform/shell/gtk/g_ref.h"
#include "platform/shell/gtk/shell_config.h"
#include "platform/shell/page_server.h"
#include "platform/text.h"

namespace qx::gtk {

namespace {

// Any non-null value stored under this key marks a view; an unmarked view reads back null.
constexpr const char* kPageViewKey = "quarrix-page-view";

bool is_page_view(WebKitWebView* view) {
  return view && g_object_get_data(G_OBJECT(view), kPageViewKey) != nullptr;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetSource*>(data);
  const char* uri_c = webkit_uri_scheme_request_get_uri(request);
  std::string uri = uri_c ? uri_c : "";
  std::string origin = std::string(shell_config::kPageOrigin) + "/";
  PageResponse page;
  if (text::starts_with(uri, origin) &&
      is_page_view(webkit_uri_scheme_request_get_web_view(request))) {
    page = serve_page_path(assets, std::string_view(uri).substr(origin.size() - 1));
  } else {
    page.status = 404;
    page.content_type = "text/plain; charset=utf-8";
    page.body = "Not found";
  }

  // The body is copied into the GBytes because `page` is gone once serve returns.
  const GRef<GBytes> bytes(g_bytes_new(page.body.data(), page.body.size()));
  const GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GRef<WebKitURISchemeResponse> owned(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page.body.size())));
  WebKitURISchemeResponse* response = owned.get();
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
  if (!page.csp.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", page.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void mark_page_view(WebKitWebView* view) {
  g_object_set_data(G_OBJECT(view), kPageViewKey, GINT_TO_POINTER(1));
}

void register_page_scheme(WebKitWebContext* context, const AssetSource& assets) {
  std::string scheme(shell_config::kPageScheme);
  // No destroy function is given, so `assets` must outlive every request the context can still
  // make.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<AssetSource*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace qx::gtk
