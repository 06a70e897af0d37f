/*
 * Tests listing, toggling and removing a profile's content files for each kind. Listing filters
 * the kind's folder by extension, derives display names, sorts, and flags later duplicates. The
 * fixture provides profile, game_dir, put, read and names_in. The helpers here return the names
 * that the listing gives and the folder's raw readdir order, so sort ties and duplicate flags can
 * be checked against the file system's own order.
 */
#include "mods/content_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "content_fixture.h"
#include "db/result_records.h"

namespace qx::mods {
namespace {

namespace stdfs = std::filesystem;

class ContentFilesTest : public ::testing::Test, public ContentFixture {
 protected:
  // Just the file names from the listing, in the order the listing returns them.
  std::vector<std::string> listed(std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& f : list_content_files(profile, kind)) out.push_back(f.file_name);
    return out;
  }
  // The names of a folder in the order the file system yields them.
  std::vector<std::string> folder_order(const std::string& rel) {
    std::vector<std::string> out;
    // A missing folder leaves d null, so the loop never runs and the result is empty.
    DIR* d = ::opendir((game_dir() / rel).c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr)
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    if (d) ::closedir(d);
    return out;
  }
};

// The mod filter is case-sensitive on .jar, so it skips C.JAR. It also skips directories, dangling
// links and FIFOs but follows a link to a file. Any other kind string, including "Mod" and "",
// lists the .zip files of the mods folder. Schematic extensions and .disabled match in any case,
// but a bare ".schem" and "v.schem.zip" are not listed.
TEST_F(ContentFilesTest, EachKindListsItsFolderWithItsFilter) {
  for (const char* name : {"a.jar", "b.jar.disabled", "C.JAR", "d.zip", "e.txt", "f.zip.disabled"})
    put(std::string("mods/") + name, "x");
  stdfs::create_directories(game_dir() / "mods/folder.jar");
  stdfs::create_symlink("a.jar", game_dir() / "mods/link.jar");            // followed: listed
  stdfs::create_symlink("missing.jar", game_dir() / "mods/dangling.jar");  // nothing behind it
  ASSERT_EQ(::mkfifo((game_dir() / "mods/pipe.jar").c_str(), 0600), 0);    // never opened
  for (const char* name : {"castle.SCHEM.disabled", ".schem", "a.tar.schem", "x.litematic", "y.nbt",
                           "z.txt", "w.Schematic", "v.schem.zip"})
    put(std::string("schematics/") + name, "x");
  for (const char* name : {"Pack.ZIP", "pack.zip", "shader.zip"})
    put(std::string("resourcepacks/") + name, "x");

  struct Case {
    std::string kind;
    std::vector<std::string> files;  // in display-name order
  } cases[] = {
      {"mod", {"a.jar", "b.jar.disabled", "link.jar"}},
      {"Mod", {"d.zip", "f.zip.disabled"}},  // kinds are compared exactly
      {"", {"d.zip", "f.zip.disabled"}},
      {"shader", {}},
      {"resourcepack", {"pack.zip", "shader.zip"}},
      {"schematic",
       {"a.tar.schem", "castle.SCHEM.disabled", "w.Schematic", "x.litematic", "y.nbt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("kind '" + c.kind + "'");
    EXPECT_EQ(listed(c.kind), c.files);
  }
  // Listing an empty kind's folder made it.
  EXPECT_TRUE(fs::is_dir(game_dir() / "shaderpacks"));
}

// Display names drop every trailing .disabled, then every .jar, then every .zip. For example,
// "a.zip.jar.jar.disabled.disabled" becomes a.zip.jar.jar, then a.zip, then "a", while
// "lib.jar.zip.jar" becomes lib.jar.zip, then "lib.jar". The digest is cut to 16 hex characters,
// and project and version stay null for files with nothing known about them.
TEST_F(ContentFilesTest, RecordsCarryNameStateSizeAndShortDigest) {
  put("mods/Sodium-Fabric.jar", "abc");
  put("mods/a.zip.jar.jar.disabled.disabled", "");
  put("mods/lib.jar.zip.jar", "0123456789");
  const auto files = list_content_files(profile, "mod");
  EXPECT_EQ(db::to_json_list(files).dump(),
            R"([{"fileName":"Sodium-Fabric.jar","name":"Sodium-Fabric","projectId":null,)"
            R"("version":null,"enabled":true,"sizeBytes":3,"sha256":"ba7816bf8f01cfea",)"
            R"("kind":"mod","compatible":true,"warning":null},)"
            R"({"fileName":"a.zip.jar.jar.disabled.disabled","name":"a","projectId":null,)"
            R"("version":null,"enabled":false,"sizeBytes":0,"sha256":"e3b0c44298fc1c14",)"
            R"("kind":"mod","compatible":true,"warning":null},)"
            R"({"fileName":"lib.jar.zip.jar","name":"lib.jar","projectId":null,)"
            R"("version":null,"enabled":true,"sizeBytes":10,"sha256":"84d89877f0d4041e",)"
            R"("kind":"mod","compatible":true,"warning":null}])");
  // Schematics keep their extension in the display name.
  put("schematics/castle.SCHEM.disabled", "abc");
  const auto schematics = list_content_files(profile, "schematic");
  ASSERT_EQ(schematics.size(), 1u);
  // Only the .disabled suffix, matched in any case, is removed from a schematic's name.
  EXPECT_EQ(schematics[0].name, "castle.SCHEM");
  EXPECT_FALSE(schematics[0].enabled);
  EXPECT_EQ(schematics[0].kind, "schematic");
}

// Names are compared as raw bytes, so uppercase ASCII sorts before lowercase and the two-byte
// UTF-8 é sorts after all ASCII. x.jar and x.jar.disabled both show as "x", so their relative
// order must match readdir's order.
TEST_F(ContentFilesTest, SortIsByNameBytesAndStable) {
  for (const char* name : {"B.jar", "a.jar", "A.jar", "\xc3\xa9.jar", "Z.jar"})
    put(std::string("mods/") + name, "x");
  EXPECT_EQ(listed("mod"),
            (std::vector<std::string>{"A.jar", "B.jar", "Z.jar", "a.jar", "\xc3\xa9.jar"}));
  // Equal display names keep the folder's order.
  put("mods/x.jar", "1");
  put("mods/x.jar.disabled", "2");
  std::vector<std::string> order;
  for (const auto& n : folder_order("mods"))
    if (n.rfind("x.jar", 0) == 0) order.push_back(n);
  std::vector<std::string> xs;
  for (const auto& n : listed("mod"))
    if (n.rfind("x.jar", 0) == 0) xs.push_back(n);
  EXPECT_EQ(xs, order);
}

// The cases show that names differing only in case (including non-ASCII letters), in the text
// after a hyphen, or in a .disabled suffix share one key. Within a key, the first file in folder
// order stays compatible, and each later one is marked incompatible with kDuplicateWarning.
// other-1.jar and other.zip each have a key of their own, or are not of the kind at all.
TEST_F(ContentFilesTest, LaterFilesWithTheSameKeyAreFlaggedInFolderOrder) {
  struct Case {
    std::string kind, folder;
    std::vector<std::string> names;  // all share one duplicate key
  } cases[] = {
      {"mod", "mods", {"Sodium-Fabric.jar", "sodium-extra.jar"}},
      {"mod", "mods", {"lithium.jar", "lithium.jar.disabled"}},
      {"mod", "mods", {"\xc3\x84rger-1.jar", "\xc3\xa4rger-2.jar", "\xc3\x84RGER-x.jar"}},
      {"resourcepack", "resourcepacks", {"Faithful-32.zip", "faithful-64.zip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front());
    stdfs::remove_all(game_dir() / c.folder);
    for (const auto& n : c.names) put(c.folder + "/" + n, n);
    put(c.folder + "/other-1.jar", "o");  // a key of its own
    put(c.folder + "/other.zip", "o");
    const auto order = folder_order(c.folder);
    // The group member that readdir yields first is the one expected to stay unflagged.
    const std::string first =
        *std::find_first_of(order.begin(), order.end(), c.names.begin(), c.names.end());
    int flagged = 0;
    for (const auto& f : list_content_files(profile, c.kind)) {
      const bool shared = std::count(c.names.begin(), c.names.end(), f.file_name) > 0;
      const bool original = !shared || f.file_name == first;
      EXPECT_EQ(f.compatible, original) << f.file_name;
      EXPECT_EQ(f.warning, original ? std::nullopt : std::optional<std::string>(kDuplicateWarning))
          << f.file_name;
      flagged += original ? 0 : 1;
    }
    EXPECT_EQ(flagged, static_cast<int>(c.names.size()) - 1);
  }
}

// A name ending in lowercase ".disabled" loses every such suffix. Any other name gains one, so
// "w.JAR.DISABLED" becomes w.JAR.DISABLED.disabled. The content moves with the rename.
TEST_F(ContentFilesTest, ToggleRenamesByTheSuffixRule) {
  struct Case {
    std::string from, to;
  } cases[] = {
      {"x.jar", "x.jar.disabled"},          {"y.jar.disabled", "y.jar"},
      {"z.jar.disabled.disabled", "z.jar"}, {"w.JAR.DISABLED", "w.JAR.DISABLED.disabled"},
      {"pack.zip", "pack.zip.disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    put("mods/" + c.from, c.from);
    ASSERT_TRUE(toggle_content_file(profile, c.from, "mod").ok());
    EXPECT_EQ(read("mods/" + c.to), c.from);
    EXPECT_FALSE(fs::exists(game_dir() / "mods" / c.from));
  }
  // A dangling link is a name that exists.
  stdfs::create_directories(game_dir() / "shaderpacks");
  stdfs::create_symlink("nowhere", game_dir() / "shaderpacks/link.zip");
  // The dangling link's name exists even though its target does not, so it is renamed.
  EXPECT_TRUE(toggle_content_file(profile, "link.zip", "shader").ok());
  EXPECT_TRUE(fs::exists(game_dir() / "shaderpacks/link.zip.disabled"));

  EXPECT_EQ(toggle_content_file(profile, "absent.jar", "mod").message(), "File not found.");
}

// When the target name already exists, the rename is refused with the system's EEXIST text in
// either direction, and neither file's content changes.
TEST_F(ContentFilesTest, ToggleWithBothNamesPresentFailsAndKeepsBoth) {
  put("mods/x.jar", "enabled copy");
  put("mods/x.jar.disabled", "disabled copy");
  EXPECT_EQ(toggle_content_file(profile, "x.jar", "mod").message(), "File exists (os error 17)");
  EXPECT_EQ(toggle_content_file(profile, "x.jar.disabled", "mod").message(),
            "File exists (os error 17)");
  EXPECT_EQ(read("mods/x.jar"), "enabled copy");
  EXPECT_EQ(read("mods/x.jar.disabled"), "disabled copy");
}

// Each name is checked before any folder is touched. Empty and dot names, either slash, a colon
// and an embedded NUL are all refused, even where a file named "a:b" really exists.
TEST_F(ContentFilesTest, RefusedNamesTouchNothing) {
  put("options.txt", "keep");
  put("schematics/a:b", "keep");
  const std::string names[] = {"",
                               ".",
                               "..",
                               "a/b",
                               "a\\b",
                               "a:b",
                               "..\\options.txt",
                               "../options.txt",
                               std::string("a\0b", 3)};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(toggle_content_file(profile, name, "mod").message(), kInvalidFileName);
    EXPECT_EQ(remove_content_file(profile, name, "mod").message(), kInvalidFileName);
    EXPECT_EQ(remove_content_file(profile, name, "schematic").message(), kInvalidFileName);
  }
  EXPECT_EQ(read("options.txt"), "keep");
  EXPECT_EQ(read("schematics/a:b"), "keep");
  // Not even the folder is made for a refused name.
  EXPECT_FALSE(fs::exists(game_dir() / "mods"));
}

// Removing a link unlinks only the link. Removing a file that is already gone still succeeds. A
// directory of the given name is refused with the system's EISDIR text and is kept.
TEST_F(ContentFilesTest, RemoveDeletesOneFileOnly) {
  put("mods/a.jar", "a");
  stdfs::create_symlink("a.jar", game_dir() / "mods/link.jar");
  EXPECT_TRUE(remove_content_file(profile, "link.jar", "mod").ok());
  EXPECT_EQ(read("mods/a.jar"), "a");  // the link went, not its target
  EXPECT_TRUE(remove_content_file(profile, "a.jar", "mod").ok());
  EXPECT_EQ(names_in("mods"), std::vector<std::string>{});
  EXPECT_TRUE(remove_content_file(profile, "a.jar", "mod").ok());  // already gone

  // A folder of that name stays, even when empty.
  stdfs::create_directories(game_dir() / "mods/dir.jar");
  EXPECT_EQ(remove_content_file(profile, "dir.jar", "mod").message(),
            "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_dir(game_dir() / "mods/dir.jar"));
}

}  // namespace
}  // namespace qx::mods
