#pragma once
// The HTTPS hosts the page can reach: the services it loads images and data
// from. The page answers to two policies at once, the response header's and
// its document's own, so a host is within reach only where both allow it for
// the same kind of request. Pure text work, any thread.

#include <string>
#include <string_view>
#include <vector>

namespace qx::gtk {

struct PolicyHost {
  std::string host;  // lower case
  int port = 443;
  bool operator==(const PolicyHost&) const = default;
};

// Each host one of the policies names by its HTTPS origin and the other allows
// too (by name, a "*." pattern, "https:" or "*"), for some kind of request, once:
// the document's first, in their order, then the header's. A source with a
// wildcard names no one host of its own.
std::vector<PolicyHost> reachable_https_hosts(std::string_view header_policy,
                                              std::string_view document_policy);

}  // namespace qx::gtk
