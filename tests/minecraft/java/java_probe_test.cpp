/*
 * Runs probe_java on scripts from write_fake_java that print chosen text on stderr and stdout, and
 * checks the major release, version text, vendor, path and default flag it reads back. Case tables
 * show which version forms give a major and which give no result at all, and which word in the
 * output picks the vendor. Further cases cover a missing file, a non-executable file, a failing
 * exit status and a runtime that outlives the time limit; the last test checks
 * parse_version_number on bare strings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "minecraft/java/fake_java.h"
#include "minecraft/java/java_probe.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using namespace std::chrono_literals;
using testing::java_banner;
using testing::TempDir;
using testing::write_fake_java;

TEST(JavaProbe, VersionFormsGiveTheirMajorRelease) {
  struct Case {
    std::string printed;  // what the runtime prints on stderr
    std::optional<std::uint32_t> major;
    std::string version;
  };
  // Worked forms: "1.8" and "1.8.0_392" give 8 from the number after the leading 1, "+5" gives 5
  // while the version text keeps the plus, and 4294967295 is the largest major accepted.
  const std::vector<Case> cases = {
      {java_banner("21.0.2", "OpenJDK Runtime Environment (build 21.0.2+13)"), 21, "21.0.2"},
      {"java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment", 8, "1.8.0_392"},
      {"openjdk version \"17\" 2021-09-14", 17, "17"},
      {"openjdk version \"25\" 2025-09-16", 25, "25"},
      {"openjdk version \"1.8\"", 8, "1.8"},
      {"openjdk version \"1\"", 1, "1"},
      {"openjdk version \"+5\"", 5, "+5"},
      {"openjdk version \"4294967295.1\"", 4294967295u, "4294967295.1"},
      // No closing quote: the version runs to the end of the probe text.
      {"openjdk version \"22.0.1", 22, "22.0.1\n\n\n"},
      {"openjdk version \"25-ea\" 2025-09-16", std::nullopt, ""},
      {"openjdk version \"1.\"", std::nullopt, ""},
      {"openjdk version \"0.9\"", std::nullopt, ""},
      {"openjdk version \"++5\"", std::nullopt, ""},
      {"openjdk version \"4294967296\"", std::nullopt, ""},
      {"openjdk version \"\"", std::nullopt, ""},
      {"Error: could not find libjava.so", std::nullopt, ""},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const auto java = write_fake_java(dir / ("jdk" + std::to_string(n++)), c.printed);
    // false is passed as the default flag, so every result must report isDefault false.
    auto got = probe_java(java.string(), false);
    ASSERT_EQ(got.has_value(), c.major.has_value()) << c.printed;
    if (!got) continue;
    EXPECT_EQ(got->major, *c.major) << c.printed;
    EXPECT_EQ(got->version, c.version) << c.printed;
    EXPECT_EQ(got->path, java.string());
    EXPECT_FALSE(got->isDefault);
  }
}

TEST(JavaProbe, VendorIsTheFirstMatchingWordOfBothOutputs) {
  struct Case {
    std::string err, out, vendor;
    std::uint32_t major = 0;
  };
  // Worked cases: the earliest vendor word in the output wins over a later one, a lower-case word
  // matches nothing and gives the generic name, and a banner with no vendor word also gives it.
  const std::vector<Case> cases = {
      {java_banner("21.0.2", "OpenJDK Runtime Environment Microsoft-8 Temurin"), "",
       "Microsoft OpenJDK", 21},
      {java_banner("21.0.2", "OpenJDK Runtime Environment Temurin-21.0.2+13"), "",
       "Eclipse Temurin", 21},
      {java_banner("17.0.1", "Built by Adoptium"), "", "Eclipse Temurin", 17},
      {java_banner("17.0.1", "OpenJDK Runtime Environment Zulu17.46+19-CA"), "", "Azul Zulu", 17},
      {java_banner("17.0.1", "openjdk runtime zulu build"), "", "OpenJDK", 17},
      {java_banner("17.0.1", "OpenJDK Runtime Environment (build 17.0.1+12-Debian)"), "", "OpenJDK",
       17},
      // The vendor may only show on stdout; the version is still read from stderr first.
      {"openjdk version \"11.0.2\"", "openjdk version \"99\" Zulu", "Azul Zulu", 11},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const auto java = write_fake_java(dir / ("jdk" + std::to_string(n++)), c.err, c.out);
    auto got = probe_java(java.string(), true);
    ASSERT_TRUE(got.has_value()) << c.err;
    EXPECT_EQ(got->vendor, c.vendor) << c.err;
    EXPECT_EQ(got->major, c.major) << c.err;
    // true was passed, so each result is marked as the default.
    EXPECT_TRUE(got->isDefault);
  }
  // Only stdout carries the version (stderr is empty): still read.
  auto java = write_fake_java(dir / "stdout-only", "", "openjdk version \"23.0.1\"");
  auto got = probe_java(java.string(), false);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->major, 23u);
}

TEST(JavaProbe, NonRuntimesAndHangingRuntimesGiveNothing) {
  TempDir dir;
  // A path that does not exist gives no result.
  EXPECT_FALSE(probe_java((dir / "missing" / "bin" / "java").string(), false));
  const auto plain = dir / "plain";
  write_fake_java(plain, "openjdk version \"21\"");
  ::chmod((plain / "bin" / "java").c_str(), 0644);  // not executable
  EXPECT_FALSE(probe_java((plain / "bin" / "java").string(), false));

  // A failing exit status does not matter; the output does.
  const auto failing = dir / "failing" / "java";
  std::filesystem::create_directories(failing.parent_path());
  {
    std::ofstream f(failing);
    f << "#!/bin/sh\necho 'openjdk version \"21.0.1\"' >&2\nexit 1\n";
  }
  ::chmod(failing.c_str(), 0755);
  // The script exits 1 after printing the version, and the major is still read.
  EXPECT_EQ(probe_java(failing.string(), false)->major, 21u);

  const auto hanging = dir / "hanging" / "java";
  std::filesystem::create_directories(hanging.parent_path());
  {
    std::ofstream f(hanging);
    // Sleeps 30 s after printing the version, far beyond the 300 ms limit passed below.
    f << "#!/bin/sh\necho 'openjdk version \"21.0.1\"' >&2\nsleep 30\n";
  }
  ::chmod(hanging.c_str(), 0755);
  // Its version line is there at once; only the limit makes the probe refuse it.
  EXPECT_FALSE(probe_java(hanging.string(), false, 300ms));
}

TEST(JavaProbe, ParseVersionNumberReadsLeadingDigitsOnly) {
  // Only leading digits count: "1.21.11" gives 1 and "26w01a" gives 26, while an empty string, a
  // leading letter, plus or space, or a value above the 32-bit limit gives 0, unlike probe_java,
  // which reads "+5" as 5.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"26.3", 26},      {"1.21.11", 1},     {"", 0},
      {"x1", 0},         {"99999999999", 0}, {"4294967295", 4294967295u},
      {"+5", 0},         {"007", 7},         {"26w01a", 26},
      {"4294967296", 0}, {" 5", 0},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parse_version_number(in), want) << in;
}

}  // namespace
}  // namespace qx::minecraft
