#pragma once
// A profile whose game folder is a fresh temporary folder, and small helpers
// to lay files out in it.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/profile_record.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::mods {

class ContentFixture {
 protected:
  ContentFixture() {
    profile.id = "prof-1";
    profile.gameDir = (game.path() / "game").string();
    std::filesystem::create_directories(profile.gameDir);
  }
  std::filesystem::path game_dir() const { return profile.gameDir; }
  std::filesystem::path put(const std::string& rel, const std::string& content) {
    const std::filesystem::path p = game_dir() / rel;
    std::filesystem::create_directories(p.parent_path());
    if (!fs::write_file(p, content).ok()) throw std::runtime_error("cannot write " + p.string());
    return p;
  }
  std::string read(const std::string& rel) const {
    return fs::read_file(game_dir() / rel).value_or("<missing>");
  }
  // The names in a folder, sorted; empty when it does not exist.
  std::vector<std::string> names_in(const std::string& rel) const {
    return testing::names_in(game_dir() / rel);
  }

  testing::TempDir game;
  db::ProfileRecord profile;
};

}  // namespace qx::mods
