/*
 * Runs Java detection and Java install for their rows; the install runs under a work hold.
 */
#include "main/commands/java_commands.h"

#include "minecraft/java/java_detect.h"
#include "minecraft/java/java_runtime_install.h"

namespace qx::commands {

std::vector<minecraft::JavaInstall> system_detect_java() {
  try {
    return minecraft::detect_java_installs();
  } catch (...) {
    return {};
  }
}

Result<std::string> system_install_java(http::Engine& engine, App app,
                                        downloads::DownloadTracker& tracker, std::uint32_t major,
                                        downloads::WorkInProgress& work) {
  const auto held = QX_TRY(work.begin_work());
  return minecraft::install_java_runtime(engine, app, tracker, major);
}

}  // namespace qx::commands
