#pragma once
// Owns an open directory listing; closes it once.

#include <dirent.h>

#include <memory>

namespace qx {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

}  // namespace qx
