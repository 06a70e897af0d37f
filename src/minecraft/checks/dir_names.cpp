#include "minecraft/checks/dir_names.h"

#include <dirent.h>

#include <cstring>

#include "platform/unique_dir.h"

namespace qx::minecraft {

bool for_each_dir_entry(const fs::Path& dir,
                        const std::function<void(int dir_fd, std::string_view name)>& entry) {
  const UniqueDir d(::opendir(dir.c_str()));
  if (!d) return false;
  // A read error ends the listing with what was read so far, as a listing
  // that skips entries it cannot read would.
  while (const dirent* e = ::readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entry(::dirfd(d.get()), e->d_name);
  }
  return true;
}

std::optional<std::vector<std::string>> list_dir_names(const fs::Path& dir) {
  std::vector<std::string> names;
  if (!for_each_dir_entry(dir, [&](int, std::string_view name) { names.emplace_back(name); }))
    return std::nullopt;
  return names;
}

}  // namespace qx::minecraft
