#pragma once
// Which Java runtime a version download uses, and the seam to the Java
// detection and install that provide it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qx::minecraft {

struct JavaCandidate {
  std::string path;
  std::uint32_t major = 0;
};

struct JavaChoice {
  std::uint32_t major = 0;
  std::string path;
};

class JavaRuntimes {
 public:
  virtual ~JavaRuntimes() = default;
  // The usable runtimes on this machine, highest major release first. Blocking.
  virtual Result<std::vector<JavaCandidate>> detect() = 0;
  // Installs the runtime of `major`; returns its executable's path. Blocking.
  virtual Result<std::string> install(std::uint32_t major) = 0;
};

// The first runtime of exactly `required`, else the newest one above it; none
// when every runtime is older. `found` is sorted highest first.
std::optional<JavaChoice> choose_java(const std::vector<JavaCandidate>& found,
                                      std::uint32_t required);

}  // namespace qx::minecraft
