#pragma once
// Finding the Java runtimes on this machine.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "minecraft/java/java_install.h"
#include "minecraft/java/java_probe.h"
#include "minecraft/java/java_probe_memo.h"

namespace qx::minecraft {

struct JavaSearchPlaces {
  // $JAVA_HOME, when set and valid UTF-8.
  std::optional<std::string> java_home;
  // Folders whose every entry may be a runtime (entry/bin/java).
  std::vector<std::filesystem::path> vendor_dirs;
  // The launcher's own runtime folder, where the Java install puts jre<major>.
  std::filesystem::path own_dir;
};

// The distributions' folders, $JAVA_HOME and <app data>/java.
JavaSearchPlaces default_java_search_places();

// `java` from the search path first (marked default), then $JAVA_HOME, the
// vendor folders and the launcher's own folder; each probed once. A runtime
// reached through several paths (a symlinked alias, $JAVA_HOME naming a folder
// that is also listed) is kept the first time only. Sorted by major release,
// highest first; equal majors keep their order of discovery. With a memo, a
// runtime it knows unchanged is not started again.
std::vector<JavaInstall> detect_java_installs(JavaProbeMemo* memo = nullptr);
std::vector<JavaInstall> detect_java_installs(
    const JavaSearchPlaces& places, std::chrono::milliseconds probe_limit = kJavaProbeLimit,
    JavaProbeMemo* memo = nullptr);

// Where the search path resolves a bare program name, as the process launcher
// would; nothing when no executable file of that name is on it.
std::optional<std::filesystem::path> find_on_search_path(const std::string& name);

}  // namespace qx::minecraft
