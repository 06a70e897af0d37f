#pragma once
// The hosts the page's content policy lets it reach over HTTPS: the services
// it loads images and data from. Pure text work, any thread.

#include <string>
#include <string_view>
#include <vector>

namespace qx::gtk {

struct PolicyHost {
  std::string host;  // lower case
  int port = 443;
  bool operator==(const PolicyHost&) const = default;
};

// Each HTTPS source of `policy` once, in the order they first appear. A
// wildcard source names no one host and is left out.
std::vector<PolicyHost> policy_https_hosts(std::string_view policy);

}  // namespace qx::gtk
