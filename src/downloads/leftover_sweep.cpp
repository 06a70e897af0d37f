#include "downloads/leftover_sweep.h"

#include <string>
#include <system_error>

#include "downloads/partial_files.h"
#include "platform/file_copy.h"
#include "platform/fs.h"

namespace qx::downloads {

namespace {

namespace stdfs = std::filesystem;

bool is_work_folder(std::string_view name, const SweepPlaces& places) {
  for (const std::string_view prefix : places.work_prefixes)
    if (name.starts_with(prefix)) return true;
  return false;
}

bool older(const stdfs::path& p, stdfs::file_time_type started) {
  std::error_code ec;
  const auto when = stdfs::last_write_time(p, ec);  // a link was already passed over
  return !ec && when < started;
}

}  // namespace

bool is_leftover_file_name(std::string_view name) {
  return is_partial_name(name) || fs::is_replacing_temp_name(name) || fs::is_atomic_temp_name(name);
}

std::size_t sweep_leftovers(const SweepPlaces& places, stdfs::file_time_type started) {
  std::size_t removed = 0;
  for (const auto& tree : places.trees) {
    std::error_code ec;
    stdfs::recursive_directory_iterator it(tree, stdfs::directory_options::skip_permission_denied,
                                           ec);
    for (; !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code kind_ec;
      const stdfs::file_status st = it->symlink_status(kind_ec);
      if (kind_ec) continue;
      const std::string name = it->path().filename().string();
      if (stdfs::is_directory(st)) {
        if (!is_work_folder(name, places) || !older(it->path(), started)) continue;
        it.disable_recursion_pending();
        std::error_code rm;
        if (stdfs::remove_all(it->path(), rm) > 0 && !rm) ++removed;
      } else if (stdfs::is_regular_file(st) && is_leftover_file_name(name) &&
                 older(it->path(), started)) {
        std::error_code rm;
        if (stdfs::remove(it->path(), rm) && !rm) ++removed;
      }
    }
  }
  return removed;
}

}  // namespace qx::downloads
