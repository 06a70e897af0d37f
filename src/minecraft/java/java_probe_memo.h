#pragma once
// Remembered answers of `probe_java`. Asking a runtime its release starts a
// JVM (hundreds of milliseconds on a loaded machine), and every launch asks
// about the same runtime again. An answer is kept for the path it was asked
// with while that path names the same file: the same device and inode, size
// and modification time. A runtime replaced or updated in place, or a bare
// name that now resolves elsewhere on the search path, is asked again; so is
// one that gave no answer.
//
// The launcher keeps one for its whole run, as a shared state: the memory is
// the process's only, so each run of the launcher asks once. Any thread may
// call it; the lock is not held while a runtime runs, so two callers asking
// about the same new runtime at once may both start it.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "minecraft/java/java_install.h"
#include "minecraft/java/java_probe.h"

namespace qx::minecraft {

class JavaProbeMemo {
 public:
  // `probe_java`, or the answer it gave for this file before.
  std::optional<JavaInstall> probe(const std::string& path, bool is_default = false,
                                   std::chrono::milliseconds limit = kJavaProbeLimit);

 private:
  struct FileId {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0;
    bool operator==(const FileId&) const = default;
  };
  struct Answer {
    FileId file;
    JavaInstall install;
  };
  static std::optional<FileId> identify(const std::string& path);

  std::mutex mu_;
  std::map<std::string, Answer> answers_;
};

}  // namespace qx::minecraft
