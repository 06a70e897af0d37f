#pragma once
// Thin bodies over the Java runtime detection and install.

#include <cstdint>
#include <string>
#include <vector>

#include "downloads/download_tracker.h"
#include "downloads/work_in_progress.h"
#include "minecraft/java/java_install.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/shell/app.h"

namespace qx::commands {

// The runtimes on this machine, highest major first; never fails: a detection
// that ends abnormally answers an empty list. Its row runs it on the blocking
// pool: each probe waits for a child process.
std::vector<minecraft::JavaInstall> system_detect_java();
// Installs the runtime of release `major` (21 or 25); answers its bin/java path.
Result<std::string> system_install_java(http::Engine& engine, App app,
                                        downloads::DownloadTracker& tracker, std::uint32_t major,
                                        downloads::WorkInProgress& work);

}  // namespace qx::commands
