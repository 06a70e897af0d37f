#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "minecraft/java/java_archive.h"
#include "minecraft/java/tar_builder.h"
#include "platform/fs.h"
#include "platform/unpack/archive_bounds.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using testing::file;
using testing::folder;
using testing::hardlink;
using testing::make_tar_gz;
using testing::symlink;
using testing::TarEntry;
using testing::TempDir;
namespace stdfs = std::filesystem;

struct Extracted {
  Status status;
  stdfs::path stage;
};

Status extract(const TempDir& dir, const std::vector<TarEntry>& entries) {
  const auto archive = dir / "jre.tar.gz";
  EXPECT_TRUE(fs::write_file(archive, make_tar_gz(entries)).ok());
  stdfs::create_directories(dir / "stage");
  return extract_java_archive(archive, "jre.tar.gz", dir / "stage");
}

mode_t mode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(JavaArchive, UnpacksFilesFoldersAndInsideLinksKeepingModes) {
  TempDir dir;
  auto st = extract(dir, {
                             folder("./", 0755),
                             folder("jdk-21/", 0755),
                             file("jdk-21/bin/java", "#!/bin/sh\n", 04755),
                             file("jdk-21/legal/java.base/LICENSE", "GPL", 0644),
                             symlink("jdk-21/legal/java.desktop/LICENSE", "../java.base/LICENSE"),
                             symlink("jdk-21/lib/home", ".."),
                             hardlink("jdk-21/lib/java-copy", "jdk-21/bin/java"),
                             folder("jdk-21/ro", 0555),
                             file("jdk-21/ro/file", "x", 0444),
                         });
  ASSERT_TRUE(st.ok()) << st.message();
  const auto jdk = dir / "stage" / "jdk-21";
  EXPECT_EQ(*fs::read_file(jdk / "bin" / "java"), "#!/bin/sh\n");
  EXPECT_EQ(mode_of(jdk / "bin" / "java"), 0755u);  // set-id bit dropped
  EXPECT_EQ(*fs::read_file(jdk / "legal" / "java.desktop" / "LICENSE"), "GPL");
  EXPECT_EQ(stdfs::read_symlink(jdk / "legal" / "java.desktop" / "LICENSE"),
            "../java.base/LICENSE");
  EXPECT_TRUE(stdfs::equivalent(jdk / "lib" / "home", jdk));
  EXPECT_TRUE(stdfs::equivalent(jdk / "lib" / "java-copy", jdk / "bin" / "java"));
  EXPECT_EQ(mode_of(jdk / "ro"), 0755u);  // owner keeps the right to replace it
  EXPECT_EQ(mode_of(jdk / "ro" / "file"), 0444u);
}

TEST(JavaArchive, EntriesAndLinksLeavingTheFolderFailTheExtraction) {
  struct Case {
    std::vector<TarEntry> entries;
    std::string name;  // the entry the message names
  };
  const std::vector<Case> cases = {
      {{file("../evil", "x")}, "../evil"},
      {{file("jdk/../../evil", "x")}, "jdk/../../evil"},
      {{file("/abs/evil", "x")}, "/abs/evil"},
      {{file("C:/evil", "x")}, "C:/evil"},
      {{file("jdk\\..\\..\\evil", "x")}, "jdk\\..\\..\\evil"},
      {{symlink("jdk/passwd", "/etc/passwd")}, "jdk/passwd"},
      {{symlink("jdk/out", "../../evil")}, "jdk/out"},
      // A top folder is placed on its own: its links stay inside it, not
      // merely inside the folder it was unpacked into.
      {{symlink("jdk/lib/up", "../..")}, "jdk/lib/up"},
      {{folder("jre25/"), symlink("jdk/lib/j25", "../../jre25")}, "jdk/lib/j25"},
      // A link at the top would be placed as the runtime itself.
      {{folder("payload/bin/"), symlink("jdk", "payload")}, "jdk"},
      {{symlink("jdk", "."), file("bin/java", "x")}, "jdk"},
      // Each link stays inside on its own; followed together they leave.
      {{symlink("jdk/here", "."), symlink("jdk/up", "here/..")}, "jdk/up"},
      {{symlink("jdk/here", "."), symlink("jdk/gone", "here/../not-there")}, "jdk/gone"},
      // Writing through a link, even one that points inside.
      {{folder("jdk/sub/"), symlink("jdk/lnk", "sub"), file("jdk/lnk/file", "x")}, "jdk/lnk/file"},
      {{hardlink("jdk/h", "../evil")}, "jdk/h"},
      {{hardlink("jdk/h", "jdk/not-yet")}, "jdk/h"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto st = extract(dir, c.entries);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.message(), "Unsafe path in Java archive: " + c.name);
    EXPECT_FALSE(stdfs::exists(dir / "evil")) << c.name;
    EXPECT_FALSE(stdfs::exists(dir / "not-there")) << c.name;
  }
}

// A runtime archive is outside input of any size too: too many entries, an
// entry that inflates past the ratio, or more than the disk has room for are
// refused, each before its entry's data is written.
TEST(JavaArchive, BombsAreRefused) {
  const auto& bounds = unpack::kJavaArchive;
  std::vector<TarEntry> many;
  for (std::uint64_t i = 0; i <= bounds.max_entries; ++i)
    many.push_back(file("jdk/f" + std::to_string(i), ""));
  struct Case {
    std::string label;
    std::vector<TarEntry> entries;
    std::uint64_t free_bytes;
    std::string refusal;  // after "Refused jre.tar.gz: "
  } cases[] = {
      {"too many entries", many, std::uint64_t{1} << 40,
       "it lists more than the 20000 entries a Java archive may hold."},
      {"zeros",
       {file("jdk/lib/modules", std::string(80u << 20, '\0'))},
       std::uint64_t{1} << 40,
       "with the entry 'jdk/lib/modules' it inflates from "},
      {"no room",
       {file("jdk/bin/java", std::string(10000, 'j'))},
       bounds.free_space_margin + 1000,
       "with the entry 'jdk/bin/java' it unpacks to 10000 bytes, more than the free disk space "
       "allows (keeping 256 MiB free)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ASSERT_TRUE(fs::write_file(dir / "jre.tar.gz", make_tar_gz(c.entries)).ok());
    stdfs::create_directories(dir / "stage");
    const std::uint64_t free_bytes = c.free_bytes;
    auto st = extract_java_archive(dir / "jre.tar.gz", "jre.tar.gz", dir / "stage",
                                   [free_bytes](const stdfs::path&) { return free_bytes; });
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.message().starts_with("Refused jre.tar.gz: " + c.refusal)) << st.message();
    // Nothing of the refused entry was written.
    for (const auto& e : stdfs::recursive_directory_iterator(dir / "stage")) {
      if (e.is_regular_file()) {
        EXPECT_EQ(e.file_size(), 0u) << e.path();
      }
    }
  }
}

TEST(JavaArchive, MissingAndMalformedArchivesAreNamed) {
  TempDir dir;
  auto missing = extract_java_archive(dir / "none.tar.gz", "none.tar.gz", dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(),
            "Could not open Java archive: No such file or directory (os error 2)");

  ASSERT_TRUE(fs::write_file(dir / "bad.tar.gz", "PK\x03\x04 this is not a tarball").ok());
  auto bad = extract_java_archive(dir / "bad.tar.gz", "bad.tar.gz", dir.path());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message().rfind("Invalid Java archive: ", 0), 0u) << bad.message();

  // Cut short inside the data of an entry: the reader's own error.
  std::string noise;
  std::uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i)
    noise.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  auto whole = make_tar_gz({file("jdk/bin/java", noise, 0755)});
  ASSERT_TRUE(fs::write_file(dir / "cut.tar.gz", whole.substr(0, whole.size() / 2)).ok());
  stdfs::create_directories(dir / "cut");
  auto cut = extract_java_archive(dir / "cut.tar.gz", "cut.tar.gz", dir / "cut");
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.message(), "");
}

}  // namespace
}  // namespace qx::minecraft
