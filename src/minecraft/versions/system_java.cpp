/*
 * Runs the Java detection on the runtime's blocking pool and waits for it. It turns each install
 * found into a candidate, and any exception into an error.
 */
#include "minecraft/versions/system_java.h"

#include <asio/post.hpp>
#include <future>

#include "minecraft/java/java_detect.h"
#include "platform/debug_checks.h"

namespace qx::minecraft {

Result<std::vector<JavaCandidate>> SystemJavaRuntimes::detect() {
  // The caller blocks on the future below, so it must not be a thread of the pool the task is
  // posted to.
  QX_CHECK_NOT_ON_POOL(runtime_.blocking(), "The Java detection");
  auto task = std::make_shared<std::packaged_task<std::vector<JavaInstall>()>>(
      [memo = memo_] { return detect_java_installs(memo); });
  auto found = task->get_future();
  asio::post(runtime_.blocking(), [task] { (*task)(); });
  std::vector<JavaCandidate> out;
  try {
    // get() waits, and rethrows any exception the detection threw inside the task.
    for (auto& j : found.get()) out.push_back({std::move(j.path), j.major});
  } catch (const std::exception& e) {
    return err(std::string("Java detection failed: ") + e.what());
  }
  return out;
}

}  // namespace qx::minecraft
