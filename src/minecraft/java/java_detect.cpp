/*
 * Finds Java runtimes and probes each one. "java" found through PATH is probed first. Candidates
 * then come from JAVA_HOME/bin/java, every entry of each vendor folder and the launcher's own java
 * folder. A runtime is skipped when its path text or its canonical file was already seen. The
 * probe goes through the memo when one is given. The result is ordered by major version, highest
 * first.
 */
#include "minecraft/java/java_detect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/paths.h"
#include "platform/text.h"

namespace qx::minecraft {

namespace {

using Path = std::filesystem::path;

// stat follows links, so a dangling link counts as absent.
bool metadata_readable(const Path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Every entry/bin/java of a folder. Entries are taken in name order so that
// the path kept for a runtime with several aliases does not depend on the
// file system's listing order.
void add_runtime_folder(const Path& folder, std::vector<Path>& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<Path> entries;
  // An iteration error ends the listing but keeps the entries already read.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& e : entries) {
    Path java = e / "bin" / "java";
    if (metadata_readable(java)) out.push_back(java);
  }
}

// A path that cannot be resolved falls back to its own text, so it is still matched by spelling.
std::string canonical_text(const Path& p) {
  std::error_code ec;
  Path c = std::filesystem::canonical(p, ec);
  return ec ? p.string() : c.string();
}

}  // namespace

std::optional<Path> find_on_search_path(const std::string& name) {
  const char* env = std::getenv("PATH");
  // An empty element means the current folder: "/usr/bin::/opt" tries /usr/bin, then ".", then
  // /opt. Only a regular file the process may execute is returned.
  std::string_view search = env != nullptr ? env : "/bin:/usr/bin";
  for (;;) {
    const auto colon = search.find(':');
    std::string_view dir = search.substr(0, colon);
    Path candidate = Path(dir.empty() ? "." : std::string(dir)) / name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    search.remove_prefix(colon + 1);
  }
}

JavaSearchPlaces default_java_search_places() {
  JavaSearchPlaces places;
  // A JAVA_HOME that is not valid UTF-8 is ignored.
  if (const char* home = std::getenv("JAVA_HOME"); home != nullptr && text::is_valid_utf8(home))
    places.java_home = home;
  places.vendor_dirs = {"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java", "/opt/java"};
  places.own_dir = paths::app_data_dir() / "java";
  return places;
}

std::vector<JavaInstall> detect_java_installs(JavaProbeMemo* memo) {
  return detect_java_installs(default_java_search_places(), kJavaProbeLimit, memo);
}

std::vector<JavaInstall> detect_java_installs(const JavaSearchPlaces& places,
                                              std::chrono::milliseconds probe_limit,
                                              JavaProbeMemo* memo) {
  const auto probe = [&](const std::string& path, bool is_default) {
    return memo ? memo->probe(path, is_default, probe_limit)
                : probe_java(path, is_default, probe_limit);
  };
  std::vector<Path> candidates;
  if (places.java_home) {
    Path java = Path(*places.java_home) / "bin" / "java";
    if (metadata_readable(java)) candidates.push_back(java);
  }
  for (const auto& dir : places.vendor_dirs) add_runtime_folder(dir, candidates);
  add_runtime_folder(places.own_dir, candidates);

  std::vector<JavaInstall> found;
  std::set<std::string> seen_paths, seen_files;
  // The default is probed by bare name. Recording the file that PATH resolves to keeps the same
  // runtime from being probed again when it turns up in a vendor folder.
  if (auto def = probe("java", true)) {
    seen_paths.insert(def->path);
    if (auto resolved = find_on_search_path("java")) seen_files.insert(canonical_text(*resolved));
    found.push_back(std::move(*def));
  }
  for (const auto& candidate : candidates) {
    const std::string path = text::lossy_utf8(candidate.string());
    const std::string file = canonical_text(candidate);
    // A runtime already listed under another name is not started again.
    if (seen_paths.count(path) != 0 || seen_files.count(file) != 0) continue;
    auto install = probe(path, false);
    if (!install) continue;
    seen_paths.insert(path);
    seen_files.insert(file);
    found.push_back(std::move(*install));
  }
  // The sort is stable, so among equal majors the discovery order stays: the default first, then
  // JAVA_HOME, the vendor folders and the launcher's own folder.
  std::stable_sort(found.begin(), found.end(),
                   [](const JavaInstall& a, const JavaInstall& b) { return a.major > b.major; });
  return found;
}

}  // namespace qx::minecraft
