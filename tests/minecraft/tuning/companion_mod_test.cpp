/*
 * Tests deploy_companion_mod, which copies the embedded companion jar matching a profile's game
 * version into the game folder's mods directory and returns the file name it wrote. Each build in
 * kCompanionModBuilds is deployed in turn, and its bytes are opened as a zip to check the
 * two-entry Fabric mod inside. The other tests cover overwriting a same-named file or link while
 * leaving other builds alone. They also cover the cases that write nothing and return no name: a
 * loader other than exact "fabric", an unsupported version, a disabled copy of the jar, or a mods
 * folder that cannot be made.
 */
#include "minecraft/tuning/companion_mod.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/fs.h"
#include "platform/zip/archive.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

// Reads one entry fully in 4 KiB chunks until a read returns zero bytes; a failed open or read
// records a test failure and yields what was gathered so far.
std::string entry_text(const zip::Archive& jar, std::string_view name) {
  auto reader = jar.open_entry(name);
  EXPECT_TRUE(reader.ok()) << name;
  if (!reader.ok()) return {};
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = reader->read(buf, sizeof buf);
    EXPECT_TRUE(n.ok());
    if (!n.ok() || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

class CompanionModTest : public ::testing::Test {
 protected:
  // The game folder is only named here, not created, so deploy_companion_mod must make the mods
  // folder itself.
  CompanionModTest() {
    profile_.gameDir = (dir_ / "game").string();
    profile_.modLoader = "fabric";
  }
  fs::Path mods(const std::string& name) const {
    return fs::Path(profile_.gameDir) / "mods" / name;
  }
  qx::testing::TempDir dir_;
  db::ProfileRecord profile_;
};

TEST_F(CompanionModTest, EachBuildIsAFabricModForItsVersion) {
  for (const CompanionModBuild& build : kCompanionModBuilds) {
    profile_.mcVersion = std::string(build.mc_version);
    const auto written = deploy_companion_mod(profile_);
    ASSERT_EQ(written, std::string(build.file_name));
    const std::string bytes = fs::read_file(mods(*written)).value_or("");
    EXPECT_EQ(bytes, companion_mod_bytes(build.file_name).value_or("<none>"));
    EXPECT_EQ(fs::file_size(mods(*written)), bytes.size());

    auto jar = zip::Archive::read(std::make_shared<zip::MemorySource>(bytes));
    ASSERT_TRUE(jar.ok()) << build.file_name;
    ASSERT_EQ(jar->size(), 2u);
    EXPECT_EQ(jar->entry(0).name, "META-INF/MANIFEST.MF");
    EXPECT_TRUE(entry_text(*jar, "META-INF/MANIFEST.MF").starts_with("Manifest-Version: 1.0\r\n"));
    const auto mod = nlohmann::json::parse(entry_text(*jar, "fabric.mod.json"));
    const std::string name(build.file_name);
    // The prefix "quarrix-client-mod-" is 19 characters and ".jar" is 4, so
    // "quarrix-client-mod-1.0.0+1.21.11.jar" gives "1.0.0+1.21.11".
    const std::string version = name.substr(19, name.size() - 19 - 4);  // after the prefix
    EXPECT_EQ(mod["schemaVersion"], 1);
    EXPECT_EQ(mod["id"], "quarrix-client-mod");
    EXPECT_EQ(mod["version"], version);
    EXPECT_EQ(mod["environment"], "client");
    EXPECT_EQ(mod["depends"]["minecraft"], build.mc_version);
    for (std::size_t i = 0; i < jar->size(); ++i) {
      const zip::Entry e = jar->entry(i);
      // Built with fixed times (1980-01-01 00:00), so every build has the same bytes.
      EXPECT_EQ(e.dos_date, (1 << 5) | 1) << e.name;
      EXPECT_EQ(e.dos_time, 0) << e.name;
      // Entries must be neither compiled classes nor native libraries.
      EXPECT_FALSE(e.name.ends_with(".class")) << e.name;
      EXPECT_FALSE(e.name.ends_with(".so") || e.name.ends_with(".dll")) << e.name;
    }
  }
  EXPECT_EQ(kCompanionModBuilds[1].file_name, "quarrix-client-mod-1.0.0+1.21.11.jar");
  // Different builds must not carry the same bytes.
  EXPECT_NE(companion_mod_bytes(kCompanionModBuilds[0].file_name),
            companion_mod_bytes(kCompanionModBuilds[2].file_name));
}

TEST_F(CompanionModTest, AnotherFileOfTheSameNameIsOverwrittenEveryTime) {
  profile_.mcVersion = "1.21.11";
  const std::string name = "quarrix-client-mod-1.0.0+1.21.11.jar";
  // mods("") ends in a separator, so its parent_path is the mods folder itself.
  ASSERT_TRUE(fs::create_dirs(mods("").parent_path()).ok());
  ASSERT_TRUE(fs::write_file(mods(name), "old build").ok());
  // A build for another version stays.
  ASSERT_TRUE(fs::write_file(mods("quarrix-client-mod-1.0.0.jar"), "1.21.4 build").ok());
  EXPECT_EQ(deploy_companion_mod(profile_), name);
  EXPECT_EQ(fs::read_file(mods(name)).value_or(""), companion_mod_bytes(name).value_or("-"));
  EXPECT_EQ(fs::read_file(mods("quarrix-client-mod-1.0.0.jar")).value_or(""), "1.21.4 build");

  // A link in "mods" is replaced, not written through.
  const fs::Path outside = dir_ / "outside.jar";
  ASSERT_TRUE(fs::write_file(outside, "elsewhere").ok());
  // The regular file is removed so that the link can be created under the same name.
  ASSERT_TRUE(fs::remove_file(mods(name)).ok());
  std::filesystem::create_symlink(outside, mods(name));
  EXPECT_EQ(deploy_companion_mod(profile_), name);
  // The link's target keeps its bytes, and the name in mods becomes a regular file again.
  EXPECT_EQ(fs::read_file(outside).value_or(""), "elsewhere");
  EXPECT_FALSE(std::filesystem::is_symlink(mods(name)));
}

TEST_F(CompanionModTest, NothingIsWrittenWhenItDoesNotApply) {
  struct Row {
    const char* loader;
    const char* version;
  };
  // Loader names must match case exactly and versions must be exact supported strings; a
  // pre-release, a leading space or an unlisted version all count as unsupported.
  const Row rows[] = {{"vanilla", "1.21.11"},    {"Fabric", "1.21.11"}, {"fabric", "1.21.10"},
                      {"fabric", "1.21.4-pre1"}, {"fabric", " 1.21.4"}, {"quilt", "26.3"}};
  for (const Row& r : rows) {
    profile_.modLoader = r.loader;
    profile_.mcVersion = r.version;
    EXPECT_EQ(deploy_companion_mod(profile_), std::nullopt) << r.loader << " " << r.version;
  }
  // None of these rows creates the mods folder.
  EXPECT_FALSE(fs::exists(mods("")));

  // Switched off by the player: neither file is touched, even with the jar missing.
  profile_.modLoader = "fabric";
  profile_.mcVersion = "1.21.11";
  ASSERT_TRUE(fs::create_dirs(mods("").parent_path()).ok());
  ASSERT_TRUE(fs::write_file(mods("quarrix-client-mod-1.0.0+1.21.11.jar.disabled"), "off").ok());
  EXPECT_EQ(deploy_companion_mod(profile_), std::nullopt);
  EXPECT_FALSE(fs::exists(mods("quarrix-client-mod-1.0.0+1.21.11.jar")));
  EXPECT_EQ(fs::read_file(mods("quarrix-client-mod-1.0.0+1.21.11.jar.disabled")).value_or(""),
            "off");

  // A game folder whose mods folder cannot be made: no name and no error.
  profile_.gameDir = (dir_ / "file").string();
  ASSERT_TRUE(fs::write_file(dir_ / "file", "x").ok());
  EXPECT_EQ(deploy_companion_mod(profile_), std::nullopt);
}

}  // namespace
}  // namespace qx::minecraft
