/*
 * Tests the upload of a file the player picked into the profile's content folders, with most tests
 * calling upload_content_file through the fixture's upload helper. Each upload goes through naming
 * (upload_file_name), kind and extension checks, opening and size checks, and then either storing
 * the file whole or unpacking a ".zip" of jars or schematics. The tests check the returned text
 * and the game folder afterwards, which must hold nothing from a refused upload. Files to pick are
 * written to a separate temporary folder, so anything under the game folder came from the upload.
 */
#include "mods/content_upload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "content_fixture.h"
#include "mods/content_files.h"
#include "support/hostile_archives.h"
#include "support/wait_limit.h"
#include "support/zip_writer.h"

namespace qx::mods {
namespace {

namespace stdfs = std::filesystem;
using testing::build_zip;
using testing::kZipDeflate;
using testing::ZipEntrySpec;

// A small but valid jar: a ZIP archive (it begins "PK") of more than 64 bytes.
std::string jar(const std::string& id) {
  return build_zip({{"fabric.mod.json", R"({"id":")" + id + R"("})"}});
}

std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

// Adds a second temporary folder for picked files beside the fixture's game folder, so a picked
// file is never mistaken for a stored one.
class ContentUploadTest : public ::testing::Test, public ContentFixture {
 protected:
  // A file the player picked, outside the game folder.
  std::string picked(const std::string& name, const std::string& content) {
    const stdfs::path p = picks.path() / name;
    stdfs::create_directories(p.parent_path());
    EXPECT_TRUE(fs::write_file(p, content).ok());
    return p.string();
  }
  // Folds the result into one string: "ok " plus the stored name or count text on success,
  // otherwise the failure message, so each case compares against a single expected text.
  std::string upload(const std::string& path, std::string_view kind,
                     const std::optional<std::vector<std::uint8_t>>& bytes = std::nullopt) {
    auto r = upload_content_file(profile, path, kind, bytes);
    return r.ok() ? "ok " + *r : r.message();
  }
  // Lists folders as well as files, so an empty content folder created by a refused upload would
  // also show up and fail the test.
  std::vector<std::string> game_tree() const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(game_dir()))
      out.push_back(stdfs::relative(e.path(), game_dir()).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempDir picks;
};

// Naming alone, without any file. Surrounding blanks are trimmed, the last part after either "/"
// or "\" is kept, leading dots are dropped (".hidden.jar" becomes "hidden.jar"), and characters
// outside the kept set become "_". A ".disabled" suffix is refused in any letter case, while
// ".disabled" inside the name is kept.
TEST(UploadFileName, StoredNames) {
  struct Case {
    std::string path, result;  // result: the stored name, or the failure text
  } cases[] = {
      {"C:\\Downloads\\My Mod (beta)!.jar", "My Mod (beta)_.jar"},
      {"/home/me/..\\.hidden.jar", "hidden.jar"},
      {"  /tmp/spaced name.jar \t", "spaced name.jar"},
      {"caf\xc3\xa9+[1],'x'.jar", "caf_+[1],'x'.jar"},
      {"\xe6\x97\xa5\xe6\x9c\xac.jar", "__.jar"},
      {"a:b;c&d$e~f.jar", "a_b_c_d_e_f.jar"},
      {"x.disabled.jar", "x.disabled.jar"},
      {"Sodium.JAR", "Sodium.JAR"},
      {"mods/", "Invalid file name."},
      {"", "Invalid file name."},
      {"a/.", "Invalid file name."},
      {"..", "Invalid file name."},
      {"...", "Invalid file name."},
      {"  ", "Invalid file name."},
      {"sodium.jar.DISABLED",
       "Files ending in .disabled cannot be uploaded. Remove that suffix first."},
      {"x.disabled", "Files ending in .disabled cannot be uploaded. Remove that suffix first."},
  };
  // A name that is empty, only dots or ends in a separator gives "Invalid file name.".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = upload_file_name(c.path);
    EXPECT_EQ(r.ok() ? *r : r.message(), c.result);
  }
}

// Each refusal here happens before anything is written; the final game_tree check confirms no
// content folder was even created.
TEST_F(ContentUploadTest, RefusalsBeforeStoringLeaveTheGameFolderUntouched) {
  const std::string big = picked("big.jar", "");
  // 209715201 is 200 × 1024 × 1024 plus one byte, the smallest size over the limit.
  ASSERT_EQ(::truncate(big.c_str(), 209715201), 0);  // sparse
  stdfs::create_directories(picks / "folder.jar");
  ASSERT_EQ(::mkfifo((picks / "pipe.jar").c_str(), 0600), 0);
  struct Case {
    std::string path, kind, failure;
  } cases[] = {
      {picked("notes.txt", "x"), "mod", "Only .jar and .zip files can be uploaded as mods."},
      {picked("noext", "x"), "mod", "Only .jar and .zip files can be uploaded as mods."},
      {picked("a.schem", "x"), "Mod", "Only .zip files can be uploaded for this content type."},
      {picked("a.jar", "x"), "shader", "Only .zip files can be uploaded for this content type."},
      {picked("a.rar", "x"), "resourcepack",
       "Only .zip files can be uploaded for this content type."},
      {picked("a.png", "x"), "schematic",
       "Only .litematic, .schem, .schematic, .nbt, or .zip files can be uploaded as schematics."},
      {(picks / "missing.jar").string(), "mod",
       "Cannot open file: No such file or directory (os error 2)"},
      {(picks / "folder.jar").string(), "mod", "Cannot open file: Is a directory (os error 21)"},
      {picked("empty.jar", ""), "mod", "The selected file is empty."},
      {big, "mod", "File is too large (200 MB). The upload limit is 200 MB."},
      {picked("x.jar.disabled", jar("x")), "mod",
       "Files ending in .disabled cannot be uploaded. Remove that suffix first."},
      // Read up to the NUL, this path would name the jar beside it.
      {picked("real.jar", jar("real")) + std::string("\0/other.jar", 11), "mod",
       "Cannot open file: the path holds a NUL character."},
  };
  // The kind is matched exactly, so "Mod" falls under the zip-only rule. A missing or folder path
  // reaches the open step, so the extension check runs first, while the ".disabled" refusal wins
  // over the extension text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(upload(c.path, c.kind), c.failure);
  }
  // A FIFO fails at once instead of waiting for a writer that never comes.
  auto fifo =
      std::async(std::launch::async, [&] { return upload((picks / "pipe.jar").string(), "mod"); });
  ASSERT_EQ(fifo.wait_for(qx::testing::kWaitLimit), std::future_status::ready);
  EXPECT_EQ(fifo.get(), "Cannot open file: Invalid argument (os error 22)");
  // Given bytes decide the size whatever the file at the path holds.
  EXPECT_EQ(upload(picked("full.jar", jar("full")), "mod", std::vector<std::uint8_t>{}),
            "The selected file is empty.");
  EXPECT_EQ(game_tree(), std::vector<std::string>{});
}

// 209715200 bytes, exactly 200 MiB, is accepted and stored whole; one byte more is refused with
// the same text as the sparse case above.
TEST_F(ContentUploadTest, SizeLimitIsExactly200MiB) {
  const std::string at_limit = picked("at-limit.nbt", "");
  ASSERT_EQ(::truncate(at_limit.c_str(), 209715200), 0);
  EXPECT_EQ(upload(at_limit, "schematic"), "ok at-limit.nbt");
  EXPECT_EQ(fs::file_size(game_dir() / "schematics/at-limit.nbt"), 209715200u);
  ASSERT_EQ(::truncate(at_limit.c_str(), 209715201), 0);
  EXPECT_EQ(upload(at_limit, "schematic"),
            "File is too large (200 MB). The upload limit is 200 MB.");
}

// A stored name that already exists is refused and the first file's content stays.
TEST_F(ContentUploadTest, StoresUnderTheSanitisedNameAndNeverReplaces) {
  EXPECT_EQ(upload(picked("C:\\Downloads\\My Mod (beta)!.jar", jar("m")), "mod"),
            "ok My Mod (beta)_.jar");
  EXPECT_EQ(read("mods/My Mod (beta)_.jar"), jar("m"));

  EXPECT_EQ(upload(picked("lithium.jar", jar("first")), "mod"), "ok lithium.jar");
  EXPECT_EQ(upload(picked("again/lithium.jar", jar("second")), "mod"),
            "A file named 'lithium.jar' already exists. Remove it before uploading again.");
  EXPECT_EQ(read("mods/lithium.jar"), jar("first"));

  // Upper-case extensions are accepted; the listing's test is case-sensitive.
  EXPECT_EQ(upload(picked("Sodium.JAR", jar("s")), "mod"), "ok Sodium.JAR");
  std::vector<std::string> listed;
  for (const auto& f : list_content_files(profile, "mod")) listed.push_back(f.file_name);
  EXPECT_EQ(listed, (std::vector<std::string>{"My Mod (beta)_.jar", "lithium.jar"}));

  // Bytes: the name comes from the path, which need not exist.
  EXPECT_EQ(upload("/nowhere/pack.zip", "resourcepack", bytes_of(jar("rp"))), "ok pack.zip");
  EXPECT_EQ(read("resourcepacks/pack.zip"), jar("rp"));

  struct stat st {};
  ASSERT_EQ(::stat((game_dir() / "mods/lithium.jar").c_str(), &st), 0);
  // Stored files get mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A ".zip" or ".jar" that is not a readable archive is refused and removed, leaving its content
// folder empty, whether it came from a path or from bytes that merely begin with "PK".
TEST_F(ContentUploadTest, ArchivesThatDoNotOpenAreRemoved) {
  const std::string refused = "'a.zip' is not a valid zip/jar archive: invalid Zip archive: ";
  const std::string shader = upload(picked("a.zip", std::string(100, 'x')), "shader");
  EXPECT_EQ(shader.substr(0, refused.size()), refused) << shader;
  EXPECT_EQ(names_in("shaderpacks"), std::vector<std::string>{});
  const std::string mod = upload("b.jar", "mod", bytes_of("PK not really"));
  EXPECT_EQ(mod.rfind("'b.jar' is not a valid zip/jar archive: ", 0), 0u) << mod;
  EXPECT_EQ(names_in("mods"), std::vector<std::string>{});
}

// A pack or jar stored as it is is opened only to check that it is an
// archive: its directory's bytes bound it, not the entry cap of the ".zip"
// uploads that are unpacked, which still holds for them.
TEST_F(ContentUploadTest, WholeArchivesOfManyEntriesAreStoredAsTheyAre) {
  std::vector<ZipEntrySpec> entries(25000);
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].name = "assets/minecraft/textures/block/b" + std::to_string(i) + ".png";
  const std::string big = build_zip(entries);
  EXPECT_EQ(upload(picked("big-pack.zip", big), "resourcepack"), "ok big-pack.zip");
  EXPECT_EQ(upload(picked("big-mod.jar", big), "mod"), "ok big-mod.jar");
  for (const char* stored : {"resourcepacks/big-pack.zip", "mods/big-mod.jar"}) {
    const std::string got = read(stored);
    EXPECT_TRUE(got == big) << stored << " holds " << got.size() << " bytes of " << big.size();
  }

  // 20001 entries are one over the 20000 cap, and the last entry is a real jar, so the refusal
  // comes from the count before any jar is looked at.
  entries.resize(20001);
  entries.back() = {"mods/a.jar", jar("a")};
  EXPECT_EQ(upload(picked("big.zip", build_zip(entries)), "mod"),
            "Refused big.zip: it lists 20001 entries, more than the 20000 an archive may hold.");
  // A directory that claims more entries than its bytes could hold is no pack.
  const auto hostile = testing::hostile_zips("pack.mcmeta");
  const auto liar = std::find_if(hostile.begin(), hostile.end(),
                                 [](const auto& h) { return h.label == "four million entries"; });
  ASSERT_NE(liar, hostile.end());
  EXPECT_EQ(upload(picked("liar.zip", liar->bytes), "shader"),
            "Refused liar.zip: it lists 4000000 entries, more than the 1458888 an archive may "
            "hold.");
  // Only the stored mod jar remains: the refused "big.zip" and "liar.zip" left nothing behind.
  EXPECT_EQ(names_in("mods"), std::vector<std::string>{"big-mod.jar"});
  EXPECT_EQ(names_in("shaderpacks"), std::vector<std::string>{});
}

// Jars are taken from any folder, with "\" treated as a separator, matched in any letter case and
// stored under their base name. Entries under "__MACOSX" or starting "._" are skipped, as are
// "tiny.jar" and "nozip.jar", which are not real jars. Unlike a direct upload, an unpacked jar
// replaces an existing one of the same name.
TEST_F(ContentUploadTest, ModPackZipUnpacksItsJars) {
  put("mods/a.jar", "old a");
  const std::string pack = build_zip({
      {"mods/", ""},
      {"mods/a.jar", jar("a"), kZipDeflate},
      {"mods\\b.JAR", jar("b")},
      {"__MACOSX/._a.jar", jar("fork")},
      {"._c.jar", jar("fork")},
      {"readme.txt", "read me"},
      {"tiny.jar", "PK tiny"},
      {"nozip.jar", std::string(80, 'x')},
  });
  EXPECT_EQ(upload(picked("pack.zip", pack), "mod"), "ok 2 mod(s) from pack.zip");
  // The pack itself is not kept in "mods".
  EXPECT_EQ(names_in("mods"), (std::vector<std::string>{"a.jar", "b.JAR"}));
  EXPECT_EQ(read("mods/a.jar"), jar("a"));  // replaced
  EXPECT_EQ(read("mods/b.JAR"), jar("b"));

  // Nothing usable: the pack is still removed.
  const std::string small = build_zip({{"only.jar", "PK10bytes!"}});
  EXPECT_EQ(upload(picked("small.zip", small), "mod"),
            "No valid .jar mod files were found inside 'small.zip'.");
  EXPECT_EQ(names_in("mods"), (std::vector<std::string>{"a.jar", "b.JAR"}));
}

// An unpacked upload lands all or none: a refused or failed one leaves "mods"
// as it was, and the pack is removed either way.
TEST_F(ContentUploadTest, UnpackFailuresStopTheWalkAndRemoveThePack) {
  // The size the entry's directory record claims is set one byte over the limit.
  ZipEntrySpec huge{"mods/huge.jar", jar("h")};
  huge.size = 209715201;                                       // what its directory record claims
  const std::string longest = std::string(251, 'l') + ".jar";  // the longest name a folder takes
  struct Case {
    std::vector<ZipEntrySpec> entries;
    std::string failure;
    std::vector<std::string> mods_after;
  } cases[] = {
      {{{"first.jar", jar("1")}, huge, {"last.jar", jar("2")}},
       "Archive entry 'mods/huge.jar' exceeds 200 MB safety limit.",
       {}},
      {{{"x/...jar", jar("dots")}, {"ok.jar", jar("ok")}},
       "ok 2 mod(s) from p.zip",
       {"jar", "ok.jar"}},
      {{{longest, jar("long")}}, "ok 1 mod(s) from p.zip", {"jar", longest, "ok.jar"}},
  };
  // The cases run in turn against the same "mods" folder, so each mods_after includes what earlier
  // cases left. The first case writes nothing, not even "first.jar". In the second, "x/...jar"
  // loses its folder and leading dots and lands as "jar".
  for (const auto& c : cases) {
    EXPECT_EQ(upload(picked("p.zip", build_zip(c.entries)), "mod"), c.failure);
    EXPECT_EQ(names_in("mods"), c.mods_after);
  }
  // An unpacked upload's refusal names only "zip", not "zip/jar" as for whole archives.
  EXPECT_EQ(upload(picked("bad.zip", "PK but no archive at all"), "mod")
                .rfind("'bad.zip' is not a valid zip archive: invalid Zip archive: ", 0),
            0u);
  EXPECT_FALSE(fs::exists(game_dir() / "mods/bad.zip"));
}

// Each hostile archive is refused by the archive kit before a file lands in
// "mods"; the pack goes either way.
TEST_F(ContentUploadTest, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  put("mods/kept.jar", jar("kept"));
  for (const auto& h : testing::hostile_zips("mods/a.jar")) {
    SCOPED_TRACE(h.label);
    // An empty refusal marks the one hostile archive whose fault shows only while its data is
    // read; all the others are refused from the directory with "Refused hostile.zip: " and their
    // own reason.
    const std::string got = upload(picked("hostile.zip", h.bytes), "mod");
    if (h.refusal.empty())
      EXPECT_EQ(got, "entry data is longer than its recorded size");
    else
      EXPECT_TRUE(got.starts_with("Refused hostile.zip: " + h.refusal)) << got;
    // The jar put in place before the loop is never touched, and no refused upload leaves any
    // other file in the game folder.
    EXPECT_EQ(game_tree(), (std::vector<std::string>{"mods", "mods/kept.jar"}));
  }
}

// From a zip, schematic files are taken by extension and stored without their folders; "notes.txt"
// and the bare ".schem" are skipped, giving a count of two.
TEST_F(ContentUploadTest, SchematicsGoAlsoToWorldEditWhenItIsInstalled) {
  const std::string zip = build_zip({
      {"builds/house.schem", "house"},
      {"tower.litematic", "tower"},
      {"notes.txt", "n"},
      {".schem", "no extension"},
  });
  // Without WorldEdit (a disabled copy does not count) no WorldEdit folder appears.
  put("mods/worldedit-7.jar.disabled", jar("we"));
  EXPECT_EQ(upload(picked("set.zip", zip), "schematic"), "ok 2 schematic(s) from set.zip");
  EXPECT_FALSE(fs::exists(game_dir() / "config"));
  stdfs::remove_all(game_dir() / "schematics");

  // The check takes the WorldEdit jar's name in mixed case; from then on ".schem" files are also
  // copied into "config/worldedit/schematics", while ".litematic" files are not.
  put("mods/WorldEdit-Fabric-7.jar", jar("we"));
  EXPECT_TRUE(worldedit_installed(game_dir()));
  EXPECT_EQ(upload(picked("set.zip", zip), "schematic"), "ok 2 schematic(s) from set.zip");
  EXPECT_EQ(names_in("schematics"), (std::vector<std::string>{"house.schem", "tower.litematic"}));
  EXPECT_EQ(names_in("config/worldedit/schematics"), std::vector<std::string>{"house.schem"});
  EXPECT_EQ(read("config/worldedit/schematics/house.schem"), "house");

  // Direct uploads: .schem is copied, .nbt only makes the folder.
  stdfs::remove_all(game_dir() / "config");
  // A direct ".nbt" upload creates the WorldEdit folder but puts nothing in it.
  EXPECT_EQ(upload(picked("house.nbt", "nbt"), "schematic"), "ok house.nbt");
  EXPECT_EQ(names_in("config/worldedit/schematics"), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_dir(game_dir() / "config/worldedit/schematics"));
  put("config/worldedit/schematics/castle.schem", "older copy");
  // The copy in the WorldEdit folder is overwritten, unlike the "never replaces" rule for the main
  // schematics folder.
  EXPECT_EQ(upload(picked("castle.schem", "castle"), "schematic"), "ok castle.schem");
  EXPECT_EQ(read("config/worldedit/schematics/castle.schem"), "castle");

  // A zip with no schematic inside is refused and removed from "schematics".
  EXPECT_EQ(upload(picked("none.zip", build_zip({{"readme.txt", "r"}})), "schematic"),
            "No schematic files (.litematic/.schem/.schematic/.nbt) found inside 'none.zip'.");
  EXPECT_FALSE(fs::exists(game_dir() / "schematics/none.zip"));
}

}  // namespace
}  // namespace qx::mods
