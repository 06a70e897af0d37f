#pragma once
// The version download's Java runtimes on this machine: detection as the Java
// code does it, and the automatic install behind a function it is given.

#include <functional>

#include "minecraft/versions/java_choice.h"
#include "platform/runtime.h"

namespace qx::minecraft {

class SystemJavaRuntimes final : public JavaRuntimes {
 public:
  using Installer = std::function<Result<std::string>(std::uint32_t major)>;
  SystemJavaRuntimes(Runtime& runtime, Installer installer)
      : runtime_(runtime), installer_(std::move(installer)) {}

  // Probes start child processes: they run on the blocking pool.
  Result<std::vector<JavaCandidate>> detect() override;
  Result<std::string> install(std::uint32_t major) override { return installer_(major); }

 private:
  Runtime& runtime_;
  Installer installer_;
};

}  // namespace qx::minecraft
