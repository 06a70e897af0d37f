#include "db/game_root.h"

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qx::db {

std::filesystem::path app_data_dir() {
  auto dir = paths::app_data_dir();
  (void)fs::create_dirs(dir.parent_path());
  // The folder holds the store and the sign-in tokens: owner only.
  (void)fs::ensure_private_dir(dir);
  return dir;
}

std::string default_game_root() {
  return text::lossy_utf8(paths::default_game_root().string());
}

}  // namespace qx::db
