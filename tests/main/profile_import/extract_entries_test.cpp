/*
 * Tests how profile archives are scanned and unpacked, using zips built in memory and opened from
 * a memory source. scan_archive looks over the entry names to guess a game version and a top
 * folder shared by every entry. extract_entries writes the entries under a destination with that
 * prefix removed and returns counts of files, mods, resource packs and bytes. Hostile names are
 * dropped, links are written as plain files, and a byte limit is checked against the declared
 * sizes before anything is written. tree takes a sorted snapshot of what landed on disk, which the
 * tests compare as a whole.
 */
#include "main/profile_import/extract_entries.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "main/profile_import/archive_scan.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace qx::profile_import {
namespace {

namespace stdfs = std::filesystem;
using qx::testing::build_zip;
using qx::testing::ZipEntrySpec;

// Throws rather than asserting, because gtest's ASSERT macros cannot return from a function that
// returns a value.
zip::Archive archive_of(const std::vector<ZipEntrySpec>& specs) {
  auto a = zip::Archive::read(std::make_shared<zip::MemorySource>(build_zip(specs)));
  if (!a) throw std::runtime_error("test archive did not open");
  return std::move(*a);
}

// Each entry's data is its own name, so every entry is a non-empty file unless its name ends in
// "/".
std::vector<ZipEntrySpec> named(std::initializer_list<const char*> names) {
  std::vector<ZipEntrySpec> specs;
  for (const char* n : names) specs.push_back({.name = n, .data = n});
  return specs;
}

// Every file and folder under `root`, relative, sorted; links marked with "@".
std::vector<std::string> tree(const stdfs::path& root) {
  std::vector<std::string> out;
  // The recursive iterator does not follow links by default, so a link is listed but never
  // entered.
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::end(it); ++it) {
    std::string rel = stdfs::relative(it->path(), root).string();
    // is_symlink is tested first because is_directory follows the link to its target.
    if (it->is_symlink())
      rel += "@";
    else if (it->is_directory())
      rel += "/";
    out.push_back(rel);
  }
  // Sorting is needed because directory iteration order is unspecified.
  std::sort(out.begin(), out.end());
  return out;
}

// With no version in any name the scan falls back to "1.21.11". A prefix is reported only when
// every kept entry shares one top folder, and lower-case "mods" does not count as such a folder
// while "Mods" and "MODS" do.
TEST(ProfileArchiveScan, VersionGuessAndTopFolder) {
  struct Case {
    const char* label;
    std::vector<ZipEntrySpec> specs;
    const char* version;
    const char* prefix;
  } cases[] = {
      {"empty archive", {}, "1.21.11", ""},
      {"last matching entry decides", named({"forge-1.20.1-mod.jar", "mods/x-26.3.jar", "readme"}),
       "26.3", ""},
      {"reverse order", named({"mods/x-26.3.jar", "forge-1.20.1-mod.jar"}), "1.20.1", ""},
      {"one name with two versions", named({"a-1.21.1-26.3.jar"}), "26.3", ""},
      {"longer candidate first", named({"mods/a-1.21.11.jar"}), "1.21.11", ""},
      {"upper-case names", named({"MODS/A-1.16.5.JAR"}), "1.16.5", "MODS/"},
      {"one top folder", named({"MyPack/", "MyPack/mods/a.jar", "__MACOSX/MyPack/._a.jar"}),
       "1.21.11", "MyPack/"},
      {"all under mods", named({"mods/a.jar", "mods/b.jar"}), "1.21.11", ""},
      {"all under Mods", named({"Mods/a.jar", "Mods/b.jar"}), "1.21.11", "Mods/"},
      {"file at the top", named({"options.txt"}), "1.21.11", ""},
      {"two top folders", named({"a/x", "b/y"}), "1.21.11", ""},
      {"backslashes and leading slashes", named({"\\Pack\\mods\\a.jar", "//Pack/config/b"}),
       "1.21.11", "Pack/"},
      {"every entry under ./", named({"./mods/a.jar", "./config/x"}), "1.21.11", "./"},
      {"only skipped entries", named({"__MACOSX/x", "/"}), "1.21.11", ""},
      {"skipped entries hold no version", named({"__MACOSX/1.8.9/x", "a/1.12.2"}), "1.12.2", "a/"},
  };
  for (const auto& c : cases) {
    auto scan = scan_archive(archive_of(c.specs));
    ASSERT_TRUE(scan.ok()) << c.label;
    EXPECT_EQ(scan->version, c.version) << c.label;
    EXPECT_EQ(scan->prefix, c.prefix) << c.label;
  }
  // Flag bit 1 marks the entry as encrypted. The scan fails on it even though the entry sits under
  // the skipped __MACOSX folder.
  auto bad = scan_archive(archive_of({{.name = "__MACOSX/secret", .data = "x", .flags = 1}}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(),
            "Corrupt zip entry: unsupported Zip archive: password required to decrypt file");
}

TEST(ProfileArchiveExtract, PrefixCountsAndHostileNames) {
  qx::testing::TempDir dir;
  const stdfs::path dest = dir / "profile";
  stdfs::create_directories(dest);
  std::vector<ZipEntrySpec> specs =
      named({"Mods/Sodium.JAR", "mods/readme.txt", "resourcepacks/pack.zip", "shaderpacks/",
             "./mods/b.jar", "../evil.txt", "MyPack/../x", "C:/x", "/abs", "//srv/share/x",
             "a\\..\\..\\x", "__MACOSX/mods/c.jar", "config\\opts.txt"});
  // The explicit length keeps the NUL inside the name, and the tree below shows that such an entry
  // writes nothing.
  specs.push_back({.name = std::string("nul\0x", 5), .data = "n"});
  // The attributes mark this entry as a link to a path outside the destination, but it is written
  // as a plain file holding that text.
  specs.push_back(
      {.name = "mods/link.jar", .data = "../../outside", .external_attributes = 0120777u << 16});
  specs.push_back({.name = "deflated/big.txt", .data = std::string(100000, 'z'), .method = 8});
  // The 9 files are Sodium.JAR, readme.txt, pack.zip, b.jar, abs, srv/share/x, opts.txt, link.jar
  // and big.txt. The dot-dot, drive, backslash-dot-dot, NUL and __MACOSX entries leave no file.
  auto counts = extract_entries(archive_of(specs), "", dest);
  ASSERT_TRUE(counts.ok()) << counts.message();
  // Leading slashes are dropped before the checks, so "/abs" and "//srv/share/x"
  // land inside; folders, skipped and hostile entries do not count.
  EXPECT_EQ(counts->files, 9u);
  EXPECT_EQ(counts->mods, 2u);  // Mods/Sodium.JAR and mods/link.jar; ./mods/b.jar is not counted
  EXPECT_EQ(counts->resource_packs, 1u);
  EXPECT_EQ(tree(dest), (std::vector<std::string>{
                            "Mods/", "Mods/Sodium.JAR", "abs", "config/", "config/opts.txt",
                            "deflated/", "deflated/big.txt", "mods/", "mods/b.jar", "mods/link.jar",
                            "mods/readme.txt", "resourcepacks/", "resourcepacks/pack.zip",
                            "shaderpacks/", "srv/", "srv/share/", "srv/share/x"}));
  // Nothing escaped next to the profile folder, and the link entry is a plain file.
  EXPECT_EQ(tree(dir.path()).size(), tree(dest).size() + 1);
  EXPECT_EQ(*fs::read_file(dest / "mods/link.jar"), "../../outside");
  EXPECT_EQ(fs::read_file(dest / "deflated/big.txt")->size(), 100000u);

  // With a common top folder the folder itself disappears.
  const stdfs::path dest2 = dir / "second";
  stdfs::create_directories(dest2);
  // The folder entry "MyPack/" produces nothing, and "MyPack/./x.txt" lands as x.txt directly
  // under the destination.
  auto c2 = extract_entries(archive_of(named({"MyPack/", "MyPack/mods/a.jar", "MyPack/./x.txt"})),
                            "MyPack/", dest2);
  ASSERT_TRUE(c2.ok());
  EXPECT_EQ(c2->mods, 1u);
  EXPECT_EQ(tree(dest2), (std::vector<std::string>{"mods/", "mods/a.jar", "x.txt"}));
}

TEST(ProfileArchiveExtract, LimitHoldsAtTheExactTotal) {
  // Three files of 40 bytes: a limit of 120 passes, 119 refuses the archive
  // by its declared sizes before anything is written.
  std::vector<ZipEntrySpec> specs;
  for (const char* n : {"a.bin", "b.bin", "c.bin"})
    specs.push_back({.name = n, .data = std::string(40, 'x')});
  for (const std::uint64_t limit : {120u, 119u}) {
    qx::testing::TempDir dir;
    auto counts = extract_entries(archive_of(specs), "", dir.path(), limit);
    if (limit == 120) {
      ASSERT_TRUE(counts.ok());
      EXPECT_EQ(counts->bytes, 120u);
      EXPECT_TRUE(fs::exists(dir / "c.bin"));
    } else {
      ASSERT_FALSE(counts.ok());
      // The message mentions 1 GB whatever limit is passed in.
      EXPECT_EQ(counts.message(), "Security block: extracted profile exceeds 1 GB safety limit.");
      // The folder is still empty, which shows the refusal came from the declared sizes before any
      // entry was written.
      EXPECT_TRUE(stdfs::is_empty(dir.path()));
    }
  }
}

TEST(ProfileArchiveExtract, CorruptDataFailsWithTheReaderText) {
  qx::testing::TempDir dir;
  auto counts = extract_entries(
      archive_of({{.name = "a.txt", .data = "hello", .method = 8, .crc = 7}}), "", dir.path());
  ASSERT_FALSE(counts.ok());
  // The stored CRC does not match the data, so the reader's own text comes back after an "Extract
  // failed: " prefix.
  EXPECT_EQ(counts.message(), "Extract failed: Invalid checksum");
}

}  // namespace
}  // namespace qx::profile_import
