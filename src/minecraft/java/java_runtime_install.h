#pragma once
// Fetching, checking and installing a Java runtime of release 21 or 25.

#include <cstdint>
#include <string>
#include <string_view>

#include "downloads/download_tracker.h"
#include "minecraft/java/java_install_settings.h"
#include "platform/events.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::minecraft {

// The label of the build folder (platform/build_dir.h) a runtime is fetched
// and unpacked in, in the Java root: this, then the release ("java-21").
inline constexpr std::string_view kJavaBuildLabel = "java-";

// Asks the runtime service for the latest build of `major`, streams its
// tar.gz into a build folder of the java root while hashing it (tracked as
// "java-<major>", cancellable), checks the SHA-256 the service publishes,
// unpacks it and probes the runtime there. Only a runtime that answers as
// `major` is put at <java root>/jre<major>, in place of an older one in one
// step; on every failure an older one stays untouched. Returns the path of the
// installed bin/java. Blocking; run it inside a task. Two installs of the same
// major take turns.
Result<std::string> install_java_runtime(http::Engine& engine, EventSink& app,
                                         downloads::DownloadTracker& tracker, std::uint32_t major,
                                         const JavaInstallSettings& settings);
Result<std::string> install_java_runtime(http::Engine& engine, EventSink& app,
                                         downloads::DownloadTracker& tracker, std::uint32_t major);

}  // namespace qx::minecraft
