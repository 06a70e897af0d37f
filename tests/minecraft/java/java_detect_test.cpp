/*
 * Checks detect_java_installs against temporary folders of scripted runtimes, with PATH pointed at
 * a chosen folder through ScopedEnv. With no runtime anywhere the result is an empty list and the
 * JSON "[]". With several vendor folders, a link, non-runtime entries and an own folder, each
 * runtime appears once, ordered by major release from highest to lowest. The runtime reached
 * through PATH is listed under the bare name "java" and marked as the default.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "minecraft/java/fake_java.h"
#include "minecraft/java/java_detect.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using testing::java_banner;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_fake_java;
namespace stdfs = std::filesystem;

TEST(JavaDetect, NoJavaAnywhereGivesAnEmptyList) {
  TempDir dir;
  stdfs::create_directories(dir / "empty-bin");
  ScopedEnv path("PATH", (dir / "empty-bin").string());
  JavaSearchPlaces places;
  // A vendor folder that does not exist is passed through and must add nothing, not fail the
  // search.
  places.vendor_dirs = {dir / "no-such-folder"};
  places.own_dir = dir / "java";
  EXPECT_TRUE(detect_java_installs(places).empty());
  EXPECT_EQ(to_json(detect_java_installs(places)).dump(), "[]");
}

TEST(JavaDetect, ListsEachRuntimeOnceSortedByMajor) {
  TempDir dir;
  const auto vendor1 = dir / "jvm";
  const auto vendor2 = dir / "opt-java";
  const auto own = dir / "app" / "java";
  const auto temurin = "OpenJDK Runtime Environment Temurin-21.0.5+11";
  write_fake_java(vendor1 / "a-jdk8", "java version \"1.8.0_392\"");
  const auto jdk21 = write_fake_java(vendor1 / "b-jdk21", java_banner("21.0.2", "Debian"));
  // c-alias is a second route to b-jdk21, so the same runtime is reachable twice and must still be
  // listed once.
  stdfs::create_directory_symlink(vendor1 / "b-jdk21", vendor1 / "c-alias");
  // This folder has bin but no java, "25-ea" has no readable major and README is a plain file, so
  // none of the three shows up in the expected list.
  stdfs::create_directories(vendor1 / "d-no-runtime" / "bin");
  write_fake_java(vendor1 / "e-early", "openjdk version \"25-ea\"");
  { std::ofstream(vendor1 / "README") << "not a runtime"; }
  const auto jdk17 = write_fake_java(vendor2 / "jdk17", java_banner("17.0.9", "Zulu17"));
  const auto jre21 = write_fake_java(own / "jre21", java_banner("21.0.5", temurin));

  // `java` on the search path is a link to the runtime in the first vendor folder.
  stdfs::create_directories(dir / "bin");
  // The PATH entry resolves to the same file as b-jdk21, so the expected list keeps only the
  // "java" entry for it and drops the vendor-folder path.
  stdfs::create_symlink(jdk21, dir / "bin" / "java");
  ScopedEnv path("PATH", (dir / "bin").string());

  JavaSearchPlaces places;
  places.java_home = (vendor2 / "jdk17").string();  // also listed through its vendor folder
  places.vendor_dirs = {vendor1, dir / "missing", vendor2};
  places.own_dir = own;
  const auto found = detect_java_installs(places);

  // Order: both 21s first, the PATH default ahead of the own-folder runtime, then 17, then 8; the
  // jdk17 entry appears once although both java_home and vendor2 reach it.
  const std::vector<JavaInstall> want = {
      {"java", "21.0.2", 21, "OpenJDK", true},
      {jre21.string(), "21.0.5", 21, "Eclipse Temurin", false},
      {jdk17.string(), "17.0.9", 17, "Azul Zulu", false},
      {(vendor1 / "a-jdk8" / "bin" / "java").string(), "1.8.0_392", 8, "OpenJDK", false},
  };
  EXPECT_EQ(found, want);
  // The JSON keeps the field order path, version, major, vendor, isDefault, with the flag named
  // isDefault.
  EXPECT_EQ(to_json(found[2]).dump(), "{\"path\":\"" + jdk17.string() +
                                          "\",\"version\":\"17.0.9\",\"major\":17,"
                                          "\"vendor\":\"Azul Zulu\",\"isDefault\":false}");

  // Without `java` on the search path the folder's own path is listed in its place.
  ScopedEnv no_path("PATH", (dir / "missing").string());
  const auto without_default = detect_java_installs(places);
  // The count stays 4 because the runtime formerly reached through PATH is now found only through
  // vendor1.
  ASSERT_EQ(without_default.size(), 4u);
  EXPECT_EQ(without_default[0].path, jdk21.string());
  EXPECT_FALSE(without_default[0].isDefault);
}

}  // namespace
}  // namespace qx::minecraft
