#pragma once
// Where the automatic Java install may fetch from and where it puts runtimes.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "minecraft/java/java_probe.h"

namespace qx::minecraft {

// The Java root's folder in the launcher's data folder.
inline constexpr std::string_view kJavaRootName = "java";

struct JavaInstallSettings {
  // The runtime service answering the latest-release query.
  std::string api_host;
  // The only hosts a runtime is fetched from, in lower case: the runtime
  // service, the site that publishes the builds and its two download hosts.
  std::vector<std::string> trusted_hosts;
  // Installed runtimes (jre<major>) and their staging folders.
  std::filesystem::path java_root;
  // The build asked for: this machine's system and processor.
  std::string os = "linux";
  std::string architecture;
  // Each request, from connecting until the whole body has been read.
  std::chrono::milliseconds request_limit{300'000};
  // Progress reports, each an event to the page, come at most this often.
  std::chrono::milliseconds progress_interval{120};
  std::chrono::milliseconds probe_limit = kJavaProbeLimit;
};

// The service's public hosts, <app data>/java, and this machine's processor.
JavaInstallSettings default_java_install_settings();

// Whether the URL judge of allow-lists (http/url_judge.h) accepts `url` and its
// host is one of `trusted` (lower case); the default port only; the scheme is
// the engine's to refuse.
bool is_trusted_java_host(std::string_view url, const std::vector<std::string>& trusted);
bool is_trusted_java_host(std::string_view url);

}  // namespace qx::minecraft
