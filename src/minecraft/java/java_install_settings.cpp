/*
 * Builds the default Java install settings and tests whether a URL's host is on an allow-list, by
 * default the one those settings carry.
 */
#include "minecraft/java/java_install_settings.h"

#include <sys/utsname.h>

#include <algorithm>

#include "platform/http/url_judge.h"
#include "platform/paths.h"

namespace qx::minecraft {

namespace {

// The service's names for processors.
std::string machine_architecture() {
#if defined(__x86_64__)
  return "x64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  utsname u{};
  // Other processors pass on the kernel's machine name as it stands; if uname fails, x64 is
  // assumed.
  if (::uname(&u) == 0) return u.machine;
  return "x64";
#endif
}

}  // namespace

JavaInstallSettings default_java_install_settings() {
  JavaInstallSettings s;
  s.api_host = "api.adoptium.net";
  s.trusted_hosts = {"api.adoptium.net", "github.com", "objects.githubusercontent.com",
                     "release-assets.githubusercontent.com"};
  s.java_root = paths::app_data_dir() / kJavaRootName;
  s.architecture = machine_architecture();
  return s;
}

bool is_trusted_java_host(std::string_view url, const std::vector<std::string>& trusted) {
  const auto reading = http::judge_listed_url(url);
  // A URL the judge rejects is untrusted whatever its host, and the host match is exact, so case
  // must already agree.
  return reading && std::find(trusted.begin(), trusted.end(), reading->host) != trusted.end();
}

bool is_trusted_java_host(std::string_view url) {
  return is_trusted_java_host(url, default_java_install_settings().trusted_hosts);
}

}  // namespace qx::minecraft
