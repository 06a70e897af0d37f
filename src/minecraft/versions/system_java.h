#pragma once
// The version download's Java runtimes on this machine: detection as the Java
// code does it, and the automatic install behind a function it is given.

#include <functional>

#include "minecraft/java/java_probe_memo.h"
#include "minecraft/versions/java_choice.h"
#include "platform/runtime.h"

namespace qx::minecraft {

class SystemJavaRuntimes final : public JavaRuntimes {
 public:
  using Installer = std::function<Result<std::string>(std::uint32_t major)>;
  // With a memo, runtimes it knows unchanged are not started again.
  SystemJavaRuntimes(Runtime& runtime, Installer installer, JavaProbeMemo* memo = nullptr)
      : runtime_(runtime), installer_(std::move(installer)), memo_(memo) {}

  // Probes start child processes: they run on the blocking pool.
  Result<std::vector<JavaCandidate>> detect() override;
  Result<std::string> install(std::uint32_t major) override { return installer_(major); }

 private:
  Runtime& runtime_;
  Installer installer_;
  JavaProbeMemo* memo_;
};

}  // namespace qx::minecraft
