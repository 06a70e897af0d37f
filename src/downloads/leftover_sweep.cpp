#include "downloads/leftover_sweep.h"

#include <string>
#include <system_error>

#include "downloads/partial_files.h"
#include "platform/file_copy.h"
#include "platform/fs.h"

namespace qx::downloads {

namespace {

namespace stdfs = std::filesystem;

std::optional<fs::WorkName> work_folder_name(std::string_view name, const SweepPlaces& places) {
  for (const std::string_view prefix : places.work_prefixes)
    if (name.starts_with(prefix)) return fs::WorkName{fs::owner_in_name(name, prefix)};
  return std::nullopt;
}

bool older(const stdfs::path& p, stdfs::file_time_type started) {
  std::error_code ec;
  const auto when = stdfs::last_write_time(p, ec);  // a link was already passed over
  return !ec && when < started;
}

bool removable(const fs::WorkName& work, const stdfs::path& p, stdfs::file_time_type started) {
  if (work.owner && fs::owner_alive(*work.owner)) return false;
  return older(p, started);
}

std::size_t sweep_tree(const stdfs::path& tree, int max_depth, const SweepPlaces& places,
                       stdfs::file_time_type started) {
  std::size_t removed = 0;
  std::error_code ec;
  stdfs::recursive_directory_iterator it(tree, stdfs::directory_options::skip_permission_denied,
                                         ec);
  for (; !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    const stdfs::file_status st = it->symlink_status(kind_ec);
    if (kind_ec) continue;
    const std::string name = it->path().filename().string();
    if (stdfs::is_directory(st)) {
      const auto work = work_folder_name(name, places);
      if (!work) {
        if (max_depth >= 0 && it.depth() + 1 >= max_depth) it.disable_recursion_pending();
        continue;
      }
      it.disable_recursion_pending();
      if (!removable(*work, it->path(), started)) continue;
      std::error_code rm;
      if (stdfs::remove_all(it->path(), rm) > 0 && !rm) ++removed;
    } else if (stdfs::is_regular_file(st)) {
      const auto work = leftover_file_name(name);
      if (!work || !removable(*work, it->path(), started)) continue;
      std::error_code rm;
      if (stdfs::remove(it->path(), rm) && !rm) ++removed;
    }
  }
  return removed;
}

}  // namespace

std::optional<fs::WorkName> leftover_file_name(std::string_view name) {
  if (auto w = partial_name(name)) return w;
  if (auto w = fs::replacing_temp_name(name)) return w;
  return fs::atomic_temp_name(name);
}

std::size_t sweep_leftovers(const SweepPlaces& places, stdfs::file_time_type started) {
  std::size_t removed = 0;
  for (const auto& tree : places.trees) removed += sweep_tree(tree, -1, places, started);
  for (const auto& tree : places.shallow_trees)
    removed += sweep_tree(tree, kShallowDepth, places, started);
  return removed;
}

}  // namespace qx::downloads
