#pragma once
// Thin bodies over the Java runtime detection and install.

#include <vector>

#include "minecraft/java/java_install.h"

namespace qx::commands {

// The runtimes on this machine, highest major first; never fails: a detection
// that ends abnormally answers an empty list.
std::vector<minecraft::JavaInstall> system_detect_java();

}  // namespace qx::commands
