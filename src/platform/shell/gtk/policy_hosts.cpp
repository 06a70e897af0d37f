#include "platform/shell/gtk/policy_hosts.h"

#include <algorithm>

#include "platform/shell/gtk/g_ref.h"
#include "platform/text.h"

namespace qx::gtk {

std::vector<PolicyHost> policy_https_hosts(std::string_view policy) {
  std::vector<PolicyHost> hosts;
  std::size_t i = 0;
  while (i < policy.size()) {
    const std::size_t end = policy.find_first_of(" \t\n;", i);
    const std::string_view token =
        policy.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    i = end == std::string_view::npos ? policy.size() : end + 1;
    const std::string source = text::to_lower_ascii(token);
    if (!text::starts_with(source, "https://") || text::contains(source, "*")) continue;
    const GRef<GUri> uri(g_uri_parse(source.c_str(), G_URI_FLAGS_NONE, nullptr));
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    if (!host || !*host) continue;
    PolicyHost found{host, g_uri_get_port(uri.get()) > 0 ? g_uri_get_port(uri.get()) : 443};
    if (std::find(hosts.begin(), hosts.end(), found) == hosts.end())
      hosts.push_back(std::move(found));
  }
  return hosts;
}

}  // namespace qx::gtk
