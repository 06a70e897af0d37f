#pragma once
// Owning pointers for GLib's reference-counted objects and allocations, so that a
// reference or an allocation is let go on every path out of a scope.
//
//   GRef<GBytes> bytes(g_bytes_new(data, size));       // a new reference: adopted
//   GRef<JSCContext> context = add_ref(jsc_context);   // a borrowed one: a reference taken
//   GRef<char> text(jsc_value_to_string(value));       // g_free
//
// GObject types go through g_object_unref; the others name their own release.

#include <glib-object.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace qx::gtk {

template <typename T>
struct GRelease {
  void operator()(T* p) const { g_object_unref(p); }
};
template <>
struct GRelease<char> {
  void operator()(char* p) const { g_free(p); }
};
template <>
struct GRelease<GError> {
  void operator()(GError* p) const { g_error_free(p); }
};
template <>
struct GRelease<GBytes> {
  void operator()(GBytes* p) const { g_bytes_unref(p); }
};
template <>
struct GRelease<GUri> {
  void operator()(GUri* p) const { g_uri_unref(p); }
};
template <>
struct GRelease<WebKitScriptMessageReply> {
  void operator()(WebKitScriptMessageReply* p) const { webkit_script_message_reply_unref(p); }
};
template <>
struct GRelease<WebKitNetworkProxySettings> {
  void operator()(WebKitNetworkProxySettings* p) const { webkit_network_proxy_settings_free(p); }
};

template <>
struct GRelease<WebKitFeatureList> {
  void operator()(WebKitFeatureList* p) const { webkit_feature_list_unref(p); }
};

template <typename T>
using GRef = std::unique_ptr<T, GRelease<T>>;

// Takes a new reference to a GObject the caller only borrows.
template <typename T>
GRef<T> add_ref(T* object) {
  return GRef<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace qx::gtk
