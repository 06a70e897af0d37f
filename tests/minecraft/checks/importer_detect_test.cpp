#include "minecraft/checks/importer_detect.h"

#include <gtest/gtest.h>

#include "minecraft/checks/game_dir_fixture.h"
#include "minecraft/checks/mod_importers.h"

namespace qx::minecraft {
namespace {

using fixtures::GameDirTest;

class ImporterDetectTest : public GameDirTest {};

std::vector<std::string> ids(const std::vector<db::DetectedImporter>& found) {
  std::vector<std::string> out;
  for (const auto& d : found) out.push_back(d.id);
  return out;
}

TEST(ModImporters, TableRowsInOrder) {
  std::string rows;
  for (const ModImporter& row : kModImporters) {
    rows += std::string(row.id) + "|" + std::string(row.mod_name) + "|" + std::string(row.label) +
            "|" + std::string(row.target_rel_dir) + "|";
    for (auto k : row.keywords) rows += std::string(k) + ",";
    rows += "|";
    for (auto e : row.extensions) rows += std::string(e) + ",";
    rows += "\n";
  }
  EXPECT_EQ(rows,
            "litematica|Litematica / Schematics|Import Schematics|schematics|litematica,"
            "forgematica,syncmatica,schematica,create,structurize,effortless,|litematic,schem,"
            "schematic,nbt,zip,\n"
            "worldedit|WorldEdit / FAWE|Import WE Schematics|config/worldedit/schematics|worldedit,"
            "fawe,|schem,schematic,litematic,zip,\n"
            "axiom|Axiom|Import Blueprints|config/axiom/blueprints|axiom,|bp,litematic,schem,"
            "schematic,zip,\n"
            "replaymod|ReplayMod|Import Replays|replay_recordings|replaymod,|mcpr,zip,\n"
            "flashback|Flashback|Import Flashback Replays|flashback/replays|flashback,|zip,\n"
            "emotecraft|Emotecraft|Import Emotes|emotes|emotecraft,|emotecraft,json,zip,\n"
            "voicechat|Voice / Audio Player|Import Audio Clips|audio|audioplayer,soundboard,"
            "voicechat,plasmovoice,|mp3,wav,ogg,zip,\n"
            "xaero|Xaero's Map|Import Map Data|xaero|xaero,|zip,\n");
}

TEST_F(ImporterDetectTest, RowsFollowTheEnabledArchiveNames) {
  const struct {
    const char* what;
    std::vector<std::string> mods;
    std::vector<std::string> expected;
  } cases[] = {
      {"no mods folder", {}, {}},
      {"only disabled archives", {"WorldEdit-7.3.jar.disabled", "xaero-map.jar.disabled"}, {}},
      {"any case of the name", {"WorldEdit-7.3.JAR"}, {"worldedit"}},
      {"table order, whatever the listing",
       {"WorldEdit-7.3.jar", "litematica-0.19.jar"},
       {"litematica", "worldedit"}},
      {"a Create add-on brings the schematics row", {"create-steam-n-rails.jar"}, {"litematica"}},
      {"each row once", {"litematica.jar", "syncmatica.jar", "Schematica.jar"}, {"litematica"}},
      {"every row",
       {"a-axiom.jar", "b-replaymod.jar", "c-flashback.jar", "d-emotecraft.jar",
        "e-plasmovoice.jar", "f-XaerosWorldMap.jar", "g-fawe.jar", "h-effortless.jar"},
       {"litematica", "worldedit", "axiom", "replaymod", "flashback", "emotecraft", "voicechat",
        "xaero"}},
      {"invalid bytes do not hide a keyword",
       {"voice\xff"
        "chat-\xfe.jar",
        "audioplayer\xff.jar"},
       {"voicechat"}},
      {"not an archive", {"worldedit.zip", "axiom.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(game_dir());
    for (const auto& m : c.mods) put("mods/" + m);
    // The loader plays no part.
    EXPECT_EQ(ids(detect_importers(profile("vanilla"))), c.expected);
  }
}

TEST_F(ImporterDetectTest, TargetFolderAndFileCount) {
  put_mods({"WorldEdit-7.3.jar", "axiom-4.jar"});
  put("config/axiom/blueprints/a.bp");
  put("config/axiom/blueprints/b.bp");
  put("config/axiom/blueprints/c.schem");
  mkdir("config/axiom/blueprints/sub");
  put("elsewhere.bp");
  std::filesystem::create_symlink(game_dir() / "elsewhere.bp",
                                  game_dir() / "config/axiom/blueprints/linked.bp");
  std::filesystem::create_symlink(game_dir() / "nowhere.bp",
                                  game_dir() / "config/axiom/blueprints/dangling.bp");
  std::filesystem::create_symlink(game_dir() / "config",
                                  game_dir() / "config/axiom/blueprints/dir");

  const auto found = detect_importers(profile());
  ASSERT_EQ(ids(found), (std::vector<std::string>{"worldedit", "axiom"}));
  // The worldedit folder does not exist: counted 0, named anyway, not created.
  EXPECT_EQ(db::to_json(found[0]).dump(),
            R"({"id":"worldedit","modName":"WorldEdit / FAWE","label":"Import WE Schematics",)"
            R"("targetRelDir":"config/worldedit/schematics","targetAbsDir":")" +
                game_dir().string() +
                R"(/config/worldedit/schematics","extensions":["schem","schematic","litematic",)"
                R"("zip"],"fileCount":0})");
  EXPECT_FALSE(exists("config/worldedit"));
  // Three files and a link to one; the subfolder, the dangling link and the link to a folder are
  // not.
  EXPECT_EQ(found[1].file_count, 4u);
  EXPECT_EQ(found[1].target_abs_dir, game_dir().string() + "/config/axiom/blueprints");

  // A game folder given with a final slash gets no second one.
  db::ProfileRecord p = profile();
  p.gameDir += "/";
  EXPECT_EQ(detect_importers(p)[1].target_abs_dir, found[1].target_abs_dir);
}

}  // namespace
}  // namespace qx::minecraft
