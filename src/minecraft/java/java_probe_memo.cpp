#include "minecraft/java/java_probe_memo.h"

#include <sys/stat.h>

#include "minecraft/java/java_detect.h"

namespace qx::minecraft {

std::optional<JavaProbeMemo::FileId> JavaProbeMemo::identify(const std::string& path) {
  std::string file = path;
  // A bare name runs what the search path finds, as the probe does.
  if (path.find('/') == std::string::npos) {
    const auto found = find_on_search_path(path);
    if (!found) return std::nullopt;
    file = found->native();
  }
  // Through links: a switched link (a distribution's alternatives) is another runtime.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::optional<JavaInstall> JavaProbeMemo::probe(const std::string& path, bool is_default,
                                                std::chrono::milliseconds limit) {
  // Read before the probe: a file changed while it runs is asked again next time.
  const auto file = identify(path);
  if (file) {
    std::lock_guard lock(mu_);
    const auto it = answers_.find(path);
    if (it != answers_.end() && it->second.file == *file) {
      JavaInstall known = it->second.install;
      known.isDefault = is_default;
      return known;
    }
  }
  auto answer = probe_java(path, is_default, limit);
  std::lock_guard lock(mu_);
  if (answer && file)
    answers_.insert_or_assign(path, Answer{*file, *answer});
  else
    answers_.erase(path);
  return answer;
}

}  // namespace qx::minecraft
