/*
 * Removes leftovers by walking each tree without following links and judging every entry by its
 * own status. A folder whose name and parent match a work folder kind is never entered and is
 * removed whole when removable. Any other folder is descended into, to a depth limit for shallow
 * trees. A regular file is removed only if its name is a leftover's and it is removable. Removable
 * means no live owner and a write time before `started`; the count of removals is summed over all
 * trees.
 */
#include "downloads/leftover_sweep.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "downloads/partial_files.h"
#include "platform/file_copy.h"
#include "platform/fs.h"

namespace qx::downloads {

namespace {

namespace stdfs = std::filesystem;

// The first kind whose name function accepts the folder's name and whose made_in accepts its
// parent wins; a name matched under the wrong parent falls through to the next kind.
std::optional<fs::WorkName> work_folder_name(const stdfs::path& folder, const SweepPlaces& places) {
  const std::string name = folder.filename().string();
  for (const WorkFolderKind& kind : places.work_folders)
    if (auto work = kind.name(name); work && kind.made_in(folder.parent_path())) return work;
  return std::nullopt;
}

// lexically_normal leaves "a/b/" with an empty filename; dropping it gives "a/b", so a parent
// compares equal however it is spelled. A root such as "/" has no relative path and stays as it
// is.
stdfs::path without_trailing_separator(const stdfs::path& p) {
  stdfs::path normal = p.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Whether `path`'s last components are `tail`'s.
bool ends_with_components(const stdfs::path& path, const stdfs::path& tail) {
  // Compares whole components from the end: "x/config/worldedit/schematics" ends with
  // "worldedit/schematics", while "mysaves" does not end with "saves". A tail longer than the path
  // fails when the path runs out, and an empty tail always matches.
  auto p = path.end();
  auto t = tail.end();
  while (t != tail.begin()) {
    if (p == path.begin() || *--p != *--t) return false;
  }
  return true;
}

bool older(const stdfs::path& p, stdfs::file_time_type started) {
  std::error_code ec;
  const auto when = stdfs::last_write_time(p, ec);  // a link was already passed over
  // A write time that cannot be read counts as not older, so the entry stays.
  return !ec && when < started;
}

bool removable(const fs::WorkName& work, const stdfs::path& p, stdfs::file_time_type started) {
  // A live owner keeps an entry at any age; a name without an owner, or whose owner is dead, falls
  // to the age test.
  if (work.owner && fs::owner_alive(*work.owner)) return false;
  return older(p, started);
}

std::size_t sweep_tree(const stdfs::path& tree, int max_depth, const SweepPlaces& places,
                       stdfs::file_time_type started) {
  std::size_t removed = 0;
  std::error_code ec;
  // Unreadable folders are passed over. An error opening the tree itself, such as a missing tree,
  // leaves ec set, and the loop never runs.
  stdfs::recursive_directory_iterator it(tree, stdfs::directory_options::skip_permission_denied,
                                         ec);
  // increment(ec) ends the walk at the first iteration error instead of throwing.
  for (; !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    // symlink_status looks at the entry itself, so a link to a folder or a file is neither a
    // directory nor a regular file here and is skipped.
    const stdfs::file_status st = it->symlink_status(kind_ec);
    if (kind_ec) continue;
    if (stdfs::is_directory(st)) {
      const auto work = work_folder_name(it->path(), places);
      if (!work) {
        // Depth is 0 for the tree's direct entries. With max_depth 4, a folder at depth 3 is
        // listed but not entered, so four levels are seen; -1 means no limit.
        if (max_depth >= 0 && it.depth() + 1 >= max_depth) it.disable_recursion_pending();
        continue;
      }
      // A matching work folder is never walked into, whether it is removed or kept: its contents
      // share its fate.
      it.disable_recursion_pending();
      if (!removable(*work, it->path(), started)) continue;
      std::error_code rm;
      // Counts as one removal, however many entries remove_all deleted inside it.
      if (stdfs::remove_all(it->path(), rm) > 0 && !rm) ++removed;
    } else if (stdfs::is_regular_file(st)) {
      const auto work = leftover_file_name(it->path().filename().string());
      if (!work || !removable(*work, it->path(), started)) continue;
      std::error_code rm;
      if (stdfs::remove(it->path(), rm) && !rm) ++removed;
    }
  }
  return removed;
}

}  // namespace

// An empty folder matches no parent at all.
std::function<bool(const stdfs::path&)> directly_in(const stdfs::path& folder) {
  return [folder = without_trailing_separator(folder)](const stdfs::path& parent) {
    return !folder.empty() && without_trailing_separator(parent) == folder;
  };
}

std::function<bool(const stdfs::path&)> in_folders_ending(std::vector<stdfs::path> tails) {
  return [tails = std::move(tails)](const stdfs::path& parent) {
    const stdfs::path normal = without_trailing_separator(parent);
    return std::any_of(tails.begin(), tails.end(),
                       [&](const stdfs::path& t) { return ends_with_components(normal, t); });
  };
}

std::optional<fs::WorkName> leftover_file_name(std::string_view name) {
  if (auto w = partial_name(name)) return w;
  if (auto w = fs::replacing_temp_name(name)) return w;
  if (auto w = fs::atomic_temp_name(name)) return w;
  return std::nullopt;
}

std::size_t sweep_leftovers(const SweepPlaces& places, stdfs::file_time_type started) {
  std::size_t removed = 0;
  // A file in both a deep and a shallow tree is met twice, but the second remove finds nothing and
  // is not counted.
  for (const auto& tree : places.trees) removed += sweep_tree(tree, -1, places, started);
  for (const auto& tree : places.shallow_trees)
    removed += sweep_tree(tree, kShallowDepth, places, started);
  return removed;
}

}  // namespace qx::downloads
