#pragma once
// A profile's game folder in a temporary directory, filled file by file.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "db/profile_record.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::minecraft::fixtures {

class GameDirTest : public ::testing::Test {
 protected:
  db::ProfileRecord profile(const std::string& loader = "fabric",
                            const std::string& mc_version = "1.21.11") const {
    db::ProfileRecord p;
    p.id = "prof-1";
    p.name = "PvP";
    p.kind = "custom";
    p.mcVersion = mc_version;
    p.modLoader = loader;
    p.loaderVersion = "0.16.14";
    p.ramMb = 4096;
    p.gameDir = game_dir().string();
    return p;
  }
  std::filesystem::path game_dir() const { return tmp_.path() / "game"; }
  std::filesystem::path mods_dir() const { return game_dir() / "mods"; }

  // Writes `content` to game_dir()/rel, creating its folders.
  void put(const std::string& rel, const std::string& content = "x") const {
    const auto path = game_dir() / rel;
    ASSERT_TRUE(fs::create_dirs(path.parent_path()).ok());
    ASSERT_TRUE(fs::write_file(path, content).ok()) << path;
  }
  void put_mods(std::initializer_list<std::string> names) const {
    for (const std::string& n : names) put("mods/" + n);
  }
  void mkdir(const std::string& rel) const { ASSERT_TRUE(fs::create_dirs(game_dir() / rel).ok()); }
  bool exists(const std::string& rel) const { return fs::exists(game_dir() / rel); }

  qx::testing::TempDir tmp_;
};

}  // namespace qx::minecraft::fixtures
