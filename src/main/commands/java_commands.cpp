#include "main/commands/java_commands.h"

#include "minecraft/java/java_detect.h"

namespace qx::commands {

std::vector<minecraft::JavaInstall> system_detect_java() {
  try {
    return minecraft::detect_java_installs();
  } catch (...) {
    return {};
  }
}

}  // namespace qx::commands
