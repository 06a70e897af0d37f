/*
 * Makes a folder with its missing parents and notes the outermost one that was missing, so that
 * take_back can remove only what this call made, innermost first.
 */
#include "platform/made_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qx::fs {

IoResult<MadeDirs> MadeDirs::make(const std::filesystem::path& path) {
  MadeDirs made;
  made.path_ = path;
  // The folders about to be made are those missing from `path` up.
  for (std::filesystem::path p = path; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    // The walk stops at the first folder that exists, or whose state cannot be read, so for a/b/c
    // with only a standing, outermost_ is a/b.
    if (::lstat(p.c_str(), &st) == 0 || errno != ENOENT) break;
    made.outermost_ = p;
    if (p == p.parent_path()) break;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return unexpected(IoError::from(ec));
  return made;
}

void MadeDirs::take_back() const {
  if (outermost_.empty()) return;
  for (std::filesystem::path p = path_; !p.empty(); p = p.parent_path()) {
    // rmdir fails on a folder that is not empty, which ends the walk there.
    if (::rmdir(p.c_str()) != 0 || p == outermost_ || p == p.parent_path()) return;
  }
}

}  // namespace qx::fs
