/*
 * Tests import_files_direct, which places the files a player picked into the folder an importer
 * row names under the game directory. The fixture builds a DirectImportJob from the importer
 * table, including whether a jar in the mods folder turns on a second copy, and writes picked
 * files and zips under a temporary folder. Cases cover which archive entries are unpacked flat and
 * which archives are copied whole, repeated names, the second copy, refusal of hostile archives,
 * failure that places nothing, and replacing planted symbolic links.
 */
#include "recorder_and_import/imports/direct_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "imports/import_fixtures.h"
#include "minecraft/checks/mod_importers.h"
#include "support/hostile_archives.h"
#include "support/temp_dir.h"

namespace qx::imports {
namespace {

namespace stdfs = std::filesystem;
using namespace qx::testing;
using Files = std::map<std::string, std::string>;

class DirectImport : public ::testing::Test {
 protected:
  // The importer's target folder is not made here, so each test sees whether the import creates
  // it.
  DirectImport() { stdfs::create_directories(game); }

  // job_for copies the row's relative folder and extensions into the job; the worldedit flag is
  // read from the mods folder at the moment the job is built, so a test must write any jar before
  // calling it.
  DirectImportJob job_for(const std::string& id, std::vector<std::string> picked) {
    const minecraft::ModImporter* row = minecraft::find_mod_importer(id);
    // An unknown id fails the test here; ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(row, nullptr) << id;
    DirectImportJob job;
    job.target_dir = game / std::string(row->target_rel_dir);
    job.picked = std::move(picked);
    job.importer_id = id;
    job.extensions.assign(row->extensions.begin(), row->extensions.end());
    job.worldedit = worldedit_installed(game / "mods");
    job.worldedit_dir = game / "config/worldedit/schematics";
    return job;
  }
  // Writes one loose file under picked/ and returns its path as a picker would give it.
  std::string pick(const std::string& name, const std::string& data) {
    write_text(tmp / "picked" / name, data);
    return (tmp / "picked" / name).string();
  }
  std::string pick_zip(const std::string& name, const std::vector<ZipEntrySpec>& entries) {
    return write_zip(tmp / "picked" / name, entries).string();
  }

  // tmp is declared before game, so it is built first; game's initializer reads it.
  TempDir tmp;
  stdfs::path game = tmp / "game";
};

// The table order is fixed and lookup is exact: a different case, a folder name or an empty id
// finds no row.
TEST(ModImporterTable, RowsInOrder) {
  std::vector<std::string> ids;
  for (const auto& row : minecraft::kModImporters) ids.emplace_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"litematica", "worldedit", "axiom", "replaymod",
                                           "flashback", "emotecraft", "voicechat", "xaero"}));
  EXPECT_EQ(minecraft::find_mod_importer("Litematica"), nullptr);
  EXPECT_EQ(minecraft::find_mod_importer("schematics"), nullptr);
  EXPECT_EQ(minecraft::find_mod_importer(""), nullptr);
}

TEST_F(DirectImport, WhatIsWrittenWhere) {
  // Each case names the importer, makes its picks lazily once the folders are wiped, and lists the
  // names reported and the files expected under the importer's folder.
  struct Case {
    std::string label;
    std::string importer;
    std::function<std::vector<std::string>()> picked;
    std::vector<std::string> names;
    std::string folder;
    Files files;
  };
  // Entries matching the importer's extensions are unpacked flat by base name, with a backslash
  // taken as a folder separator; nested archives, other extensions and __MACOSX entries are left
  // out. An archive with no match, an empty one, or one for an importer that keeps archives whole
  // is copied as it is. Names are trimmed of surrounding spaces, a base name with a drive colon or
  // a NUL is skipped, and "../up.ogg" lands as "up.ogg".
  const std::vector<Case> cases = {
      {"flat unpack of the matching entries",
       "litematica",
       [&] {
         return std::vector<std::string>{pick_zip(
             "builds.zip",
             {dir_entry("a/"), file_entry("a/b/house.schem", "H"), file_entry("readme.txt", "r"),
              file_entry("nested.zip", "z"), file_entry("__MACOSX/a/._house.schem", "mac")})};
       },
       {"house.schem"},
       "schematics",
       {{"house.schem", "H"}}},
      {"one name written twice is one file: the later wins, listed once",
       "litematica",
       [&] {
         return std::vector<std::string>{
             pick_zip("dups.zip",
                      {file_entry("x/house.litematic", "first"), file_entry("tower.litematic", "T"),
                       file_entry("y\\house.litematic", "second")}),
             pick_zip("more.zip", {file_entry("tower.litematic", "T2")})};
       },
       {"house.litematic", "tower.litematic"},
       "schematics",
       {{"house.litematic", "second"}, {"tower.litematic", "T2"}}},
      {"no matching entry: the archive is copied whole",
       "litematica",
       [&] {
         return std::vector<std::string>{pick_zip("docs.zip", {file_entry("readme.txt", "r")})};
       },
       {"docs.zip"},
       "schematics",
       {}},
      {"an empty archive is copied whole",
       "axiom",
       [&] { return std::vector<std::string>{pick_zip("empty.zip", {})}; },
       {"empty.zip"},
       "config/axiom/blueprints",
       {}},
      {"flashback keeps archives whole",
       "flashback",
       [&] {
         return std::vector<std::string>{pick_zip("replay.zip", {file_entry("a.json", "j")})};
       },
       {"replay.zip"},
       "flashback/replays",
       {}},
      {"xaero keeps archives whole",
       "xaero",
       [&] { return std::vector<std::string>{pick_zip("map.zip", {file_entry("x.zip", "j")})}; },
       {"map.zip"},
       "xaero",
       {}},
      {"replaymod unpacks its recordings only",
       "replaymod",
       [&] {
         return std::vector<std::string>{pick_zip(
             "replays.zip", {file_entry("r1.mcpr", "R1"), file_entry("r1.mcpr.json", "meta"),
                             file_entry("in.zip", "z")})};
       },
       {"r1.mcpr"},
       "replay_recordings",
       {{"r1.mcpr", "R1"}}},
      {"capital extension is an archive, names keep their case",
       "emotecraft",
       [&] {
         return std::vector<std::string>{
             pick_zip("PACK.ZIP",
                      {file_entry("Dance.JSON", "{}"), file_entry(" Wave.emotecraft ", "w")}),
             pick("Build.LITEMATIC", "B")};
       },
       {"Dance.JSON", "Wave.emotecraft", "Build.LITEMATIC"},
       "emotes",
       {{"Dance.JSON", "{}"}, {"Wave.emotecraft", "w"}, {"Build.LITEMATIC", "B"}}},
      {"unsafe base names are skipped",
       "voicechat",
       [&] {
         return std::vector<std::string>{
             pick_zip("clips.zip",
                      {file_entry("C:clip.ogg", "c"), file_entry(std::string("a\0b.ogg", 7), "n"),
                       file_entry("../up.ogg", "u"), file_entry("ok.ogg", "o")})};
       },
       {"up.ogg", "ok.ogg"},
       "audio",
       {{"up.ogg", "u"}, {"ok.ogg", "o"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Wiping both folders keeps one case's files out of the next; the picks are made only
    // afterwards, by c.picked().
    stdfs::remove_all(game);
    stdfs::remove_all(tmp / "picked");
    auto job = job_for(c.importer, c.picked());
    auto names = import_files_direct(job);
    ASSERT_TRUE(names.ok()) << names.message();
    EXPECT_EQ(*names, c.names);
    // Archives copied whole are added to the expected map from the picked file itself, since their
    // bytes are the zip the fixture wrote.
    Files expected = c.files;
    for (const auto& p : job.picked)
      if (std::find(c.names.begin(), c.names.end(), stdfs::path(p).filename().string()) !=
          c.names.end())
        expected[stdfs::path(p).filename().string()] = read_text(p);
    // files_below lists every file under game, so a stray file outside the importer's folder, such
    // as a leftover temporary file, also fails the case.
    EXPECT_EQ(files_below(game), [&] {
      Files under_game;
      for (const auto& [n, d] : expected) under_game[c.folder + "/" + n] = d;
      return under_game;
    }());
  }
}

TEST_F(DirectImport, WorldEditSecondCopy) {
  // Rows show the jar name matched without regard to case and only when it ends in .jar, and the
  // second copy made only for .schem and .schematic files under the importer "litematica".
  const struct {
    std::string jar, importer, file;
    bool second;
  } cases[] = {
      {"WorldEdit-7.3.jar", "litematica", "house.schem", true},
      {"FAWE.JAR", "litematica", "old.schematic", true},
      {"WorldEdit-7.3.jar", "litematica", "house.litematic", false},
      {"WorldEdit-7.3.jar", "litematica", "house.nbt", false},
      {"worldedit.jar.disabled", "litematica", "house.schem", false},
      {"WorldEdit-7.3.jar", "axiom", "house.schem", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jar + " " + c.importer + " " + c.file);
    stdfs::remove_all(game);
    // The jar goes in before job_for, which reads the mods folder.
    write_text(game / "mods" / c.jar, "jar");
    auto job = job_for(c.importer, {pick(c.file, "S")});
    auto names = import_files_direct(job);
    ASSERT_TRUE(names.ok()) << names.message();
    EXPECT_EQ(*names, std::vector<std::string>{c.file});
    EXPECT_EQ(stdfs::exists(game / "config/worldedit/schematics" / c.file), c.second);
  }
  // Entries unpacked for Litematica get the second copy too; "worldedit" is its own target.
  stdfs::remove_all(game);
  write_text(game / "mods/worldedit-mod.jar", "jar");
  auto job = job_for("litematica", {pick_zip("b.zip", {file_entry("d/tower.schem", "T")})});
  ASSERT_TRUE(import_files_direct(job).ok());
  EXPECT_EQ(read_text(game / "config/worldedit/schematics/tower.schem"), "T");
  stdfs::remove_all(game);
  write_text(game / "mods/worldedit-mod.jar", "jar");
  auto we = job_for("worldedit", {pick("w.schem", "W")});
  ASSERT_TRUE(import_files_direct(we).ok());
  // Under the importer "worldedit" the file lands only once, in its own target folder.
  EXPECT_EQ(files_below(game / "config"), (Files{{"worldedit/schematics/w.schem", "W"}}));
}

// Each hostile archive is refused by the archive kit before a file lands in
// the importer's folder.
TEST_F(DirectImport, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  // hostile_zips gives each archive's bytes, a label and the refusal wording; an empty refusal
  // marks a case caught only while the entry data is read.
  for (const auto& h : hostile_zips("d/house.schem")) {
    SCOPED_TRACE(h.label);
    write_text(tmp / "picked/hostile.zip", h.bytes);
    auto r = import_files_direct(job_for("litematica", {(tmp / "picked/hostile.zip").string()}));
    ASSERT_FALSE(r.ok());
    if (h.refusal.empty())
      EXPECT_EQ(r.message(), "entry data is longer than its recorded size");
    else
      EXPECT_TRUE(r.message().starts_with("Refused hostile.zip: " + h.refusal)) << r.message();
    // No file anywhere under game, so nothing was written before the refusal.
    EXPECT_EQ(files_below(game), Files{});
  }
}

TEST_F(DirectImport, FailuresStopAtTheFailingFileAndPlaceNothing) {
  // The third of five cannot be copied: the import lands all or none, so the
  // folder keeps what it held, the older a.schem included.
  write_text(game / "schematics/a.schem", "older");
  std::vector<std::string> picked = {pick("a.schem", "A"), pick("b.schem", "B"),
                                     (tmp / "picked/gone.schem").string(), pick("d.schem", "D"),
                                     pick("e.schem", "E")};
  auto r = import_files_direct(job_for("litematica", picked));
  // Each failure message names the pick by its base name and carries the system's text and error
  // number.
  EXPECT_EQ(r.message(), "Copy failed for gone.schem: No such file or directory (os error 2)");
  EXPECT_EQ(files_below(game), (Files{{"schematics/a.schem", "older"}}));

  EXPECT_EQ(
      import_files_direct(job_for("litematica", {(tmp / "picked/no.zip").string()})).message(),
      "Cannot open no.zip: No such file or directory (os error 2)");
  EXPECT_EQ(import_files_direct(job_for("litematica", {pick("bad.zip", "not a zip")})).message(),
            "Invalid zip bad.zip: invalid Zip archive: could not find central directory end");
  auto locked = file_entry("house.schem", "L", kZipStored);
  // Flag bit 0x0001 makes the entry read as encrypted, as the expected message shows; that message
  // does not name the archive.
  locked.flags = 0x0001;
  EXPECT_EQ(
      import_files_direct(job_for("litematica", {pick_zip("locked.zip", {locked})})).message(),
      "unsupported Zip archive: password required to decrypt file");

  // Not regular files: refused before they are opened (a FIFO would block).
  ASSERT_EQ(::mkfifo((tmp / "picked/pipe.schem").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((tmp / "picked/pipe.zip").c_str(), 0600), 0);
  // A folder named like a file is refused with the system's own error, not the regular-file
  // wording.
  stdfs::create_directories(tmp / "picked/folder.schem");
  EXPECT_EQ(
      import_files_direct(job_for("litematica", {(tmp / "picked/pipe.schem").string()})).message(),
      "Copy failed for pipe.schem: not a regular file");
  EXPECT_EQ(
      import_files_direct(job_for("litematica", {(tmp / "picked/pipe.zip").string()})).message(),
      "Copy failed for pipe.zip: not a regular file");
  EXPECT_EQ(import_files_direct(job_for("litematica", {(tmp / "picked/folder.schem").string()}))
                .message(),
            "Copy failed for folder.schem: Is a directory (os error 21)");

  // The target folder cannot be made: the I/O text alone.
  stdfs::remove_all(game);
  // A plain file where the target folder should go makes folder creation fail; the message is then
  // the bare system text with no file name.
  write_text(game / "schematics", "a file");
  EXPECT_EQ(import_files_direct(job_for("litematica", {pick("x.schem", "X")})).message(),
            "Not a directory (os error 20)");
}

TEST_F(DirectImport, PlantedLinksAreReplacedAndFailedWritesKeepTheOlderFile) {
  const stdfs::path outside = tmp / "outside";
  write_text(outside / "victim.txt", "precious");
  write_text(outside / "victim2.txt", "precious2");
  stdfs::create_directories(game / "schematics");
  // Both links point outside the game folder; the import must replace the links, not write through
  // them, so the snapshot of outside stays the same.
  stdfs::create_symlink(outside / "victim.txt", game / "schematics/house.schem");
  stdfs::create_symlink(outside / "victim2.txt", game / "schematics/plain.litematic");
  const auto before = snapshot(outside);

  auto names = import_files_direct(job_for(
      "litematica",
      {pick_zip("h.zip", {file_entry("in/house.schem", "NEW")}), pick("plain.litematic", "P")}));
  ASSERT_TRUE(names.ok()) << names.message();
  EXPECT_EQ(snapshot(outside), before);
  // No link is left below game, so each one became a plain file.
  EXPECT_TRUE(links_below(game).empty());
  EXPECT_EQ(files_below(game / "schematics"),
            (Files{{"house.schem", "NEW"}, {"plain.litematic", "P"}}));

  // A damaged entry over an existing file: the older file stays whole, no
  // temporary file is left.
  auto bad = file_entry("house.schem", std::string(4000, 'x'), kZipStored);
  // A stored entry with a wrong CRC fails only once its data has been read, so the write over
  // house.schem is what must leave the older file whole.
  bad.crc = 7;
  auto r = import_files_direct(job_for("litematica", {pick_zip("bad.zip", {bad})}));
  EXPECT_EQ(r.message(), "Invalid checksum");
  EXPECT_EQ(files_below(game / "schematics"),
            (Files{{"house.schem", "NEW"}, {"plain.litematic", "P"}}));
}

}  // namespace
}  // namespace qx::imports
