#include "minecraft/launch/game_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "discord_rpc/loader_names.h"
#include "minecraft/checks/redact_secrets.h"
#include "minecraft/launch/argfile.h"
#include "minecraft/launch/game_supervision.h"
#include "minecraft/launch/launch_context_fixture.h"
#include "support/temp_dir.h"

namespace qx::minecraft {
namespace {

using Strings = std::vector<std::string>;

MachineFacts facts(std::uint64_t memory_mib = 16384, std::uint32_t threads = 8,
                   std::uint32_t java = 21) {
  MachineFacts f;
  f.total_memory_mib = memory_mib;
  f.threads = threads;
  f.java_major = java;
  return f;
}

bool has(const Strings& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::ptrdiff_t index_of(const Strings& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) - v.begin();
}

class GameCommandTest : public ::testing::Test {
 protected:
  GameCommand build(const MachineFacts& f) {
    auto cmd = build_game_command(ctx, f);
    EXPECT_TRUE(cmd.ok()) << cmd.message();
    return std::move(cmd).value();
  }
  // The options that went through the merged set (before the fixed ones).
  Strings tuned(const GameCommand& cmd) {
    Strings out;
    for (const auto& a : cmd.jvm_options) {
      if (a.rfind("-XX:HeapDumpPath=", 0) == 0) break;
      out.push_back(a);
    }
    return out;
  }

  testing::TempDir dir;
  testing::LeakedApp leaked;
  LaunchContext ctx = testing::sample_context(leaked.app, dir.path());
};

TEST(HeapPlan, SizesFollowTheProfileAndTheMachine) {
  const struct {
    std::uint32_t ram;
    std::uint64_t memory;
    std::uint32_t threads;
    std::uint32_t xmx, xms;
    const char *young, *region;
    int parallel, concurrent;
  } cases[] = {
      {512, 16384, 4, 1024, 512, "20", "8M", 2, 1},    // below 1024: 1024
      {8192, 4096, 8, 4096, 256, "30", "8M", 4, 2},    // capped by the machine
      {3000, 0, 16, 2048, 256, "20", "8M", 6, 2},      // probe failed: cap 2048
      {6144, 16384, 5, 6144, 512, "30", "16M", 4, 2},  // 6144 gets 16M regions
      {6143, 16384, 9, 6143, 512, "30", "8M", 6, 2},
      {4095, 8601, 1, 4095, 512, "20", "8M", 2, 1},  // 8601 MiB is enough for 512
      {4096, 8600, 0, 4096, 256, "30", "8M", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ram) + " MiB on " + std::to_string(c.memory));
    const HeapPlan h = plan_heap(c.ram, c.memory, c.threads);
    EXPECT_EQ(h.xmx, c.xmx);
    EXPECT_EQ(h.xms, c.xms);
    EXPECT_EQ(h.g1_young, c.young);
    EXPECT_EQ(h.g1_region, c.region);
    EXPECT_EQ(h.parallel_gc_threads, c.parallel);
    EXPECT_EQ(h.concurrent_gc_threads, c.concurrent);
  }
}

TEST(JvmArgSet, KeysMergeByWhatAnOptionSets) {
  const std::pair<const char*, const char*> keys[] = {
      {"-XX:+UseG1GC", "xx:useg1gc"},
      {"-XX:-UseG1GC", "xx:useg1gc"},
      {"-XX:MaxGCPauseMillis=60", "xx:maxgcpausemillis"},
      {"-XX:Flag", "xx:flag"},
      {"-XX:", "xx:"},
      {"-Dfoo=1=2", "d:foo"},
      {"-D", "d:"},
      {"-Xmx4G", "xmx"},
      {"-Xms1G", "xms"},
      {"-Xss1M", "-xss1m"},
      {"--Add-Opens", "--add-opens"},
      {"-DÄpfel=1", "d:äpfel"},  // Unicode lower-casing
  };
  for (const auto& [arg, key] : keys) EXPECT_EQ(jvm_arg_key(arg), key) << arg;

  JvmArgSet set;
  for (const char* a : {"-Dfoo=1", "-XX:+UseG1GC", "-Dbar", "-Dfoo=2", "-XX:-UseG1GC"})
    push_jvm_arg_unique(set, a);
  EXPECT_EQ(set.ordered(), (Strings{"-Dfoo=2", "-XX:-UseG1GC", "-Dbar"}));
}

TEST(ProfileJvmArgs, FiltersDropWhatTheLauncherOwnsOrTheRuntimeLacks) {
  const struct {
    const char* args;
    std::uint32_t java;
    Strings kept;
  } cases[] = {
      {"-Xmx8G -javaagent:x.jar foo -XX:MaxGCPauseMillis=100", 21, {"-XX:MaxGCPauseMillis=100"}},
      {"  -Da=1\u3000\u00a0-Db=2\n", 21, {"-Da=1", "-Db=2"}},  // Unicode white space
      {"-XX:+UseZGC -XX:+ZGenerational", 21, {"-XX:+UseZGC", "-XX:+ZGenerational"}},
      {"-XX:+UseZGC -XX:+ZGenerational", 17, {"-XX:+UseZGC"}},
      {"-XX:+UseZGC -XX:+G1PeriodicGCInterval=1", 11, {}},
      {"-XX:+UseStringDeduplication -XX:G1PeriodicGCInterval=9", 25, {}},
      {"-XMS1G -JAVAAGENT:y -Xss2M", 21, {"-Xss2M"}},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_jvm_args(c.args, c.java), c.kept) << c.args;
}

TEST_F(GameCommandTest, DefaultSetHasThe30ArgumentsInOrder) {
  const auto cmd = build(facts());
  EXPECT_EQ(tuned(cmd), (Strings{"-Xmx4096M",
                                 "-Xms512M",
                                 "-XX:+UseG1GC",
                                 "-XX:+ParallelRefProcEnabled",
                                 "-XX:MaxGCPauseMillis=60",
                                 "-XX:+UnlockExperimentalVMOptions",
                                 "-XX:+DisableExplicitGC",
                                 "-XX:G1NewSizePercent=30",
                                 "-XX:G1MaxNewSizePercent=40",
                                 "-XX:G1HeapRegionSize=8M",
                                 "-XX:G1ReservePercent=15",
                                 "-XX:InitiatingHeapOccupancyPercent=30",
                                 "-XX:G1MixedGCCountTarget=4",
                                 "-XX:G1HeapWastePercent=5",
                                 "-XX:SurvivorRatio=32",
                                 "-XX:MaxTenuringThreshold=1",
                                 "-XX:+PerfDisableSharedMem",
                                 "-XX:ReservedCodeCacheSize=256M",
                                 "-XX:ParallelGCThreads=4",
                                 "-XX:ConcGCThreads=2",
                                 "-XX:+UseCompressedOops",
                                 "-Djava.net.preferIPv4Stack=true",
                                 "-Djava.net.preferIPv6Addresses=false",
                                 "-Dsun.net.inetaddr.ttl=60",
                                 "-Dsun.net.inetaddr.negative.ttl=5",
                                 "-Dio.netty.resolver.dns.queryTimeoutMillis=1800",
                                 "-Dcom.sun.jndi.dns.timeout.initial=800",
                                 "-Dcom.sun.jndi.dns.timeout.retries=2",
                                 "-Dorg.lwjgl.opengl.Display.allowSoftwareOpenGL=false"}));
  EXPECT_EQ(cmd.notes, (Strings{"Startup Optimization: Java 21 | 8 CPU threads | 4096MB max "
                                "(512MB init) | Tuned G1GC mode"}));
  EXPECT_TRUE(cmd.env_overrides.empty());
}

TEST_F(GameCommandTest, FixedOptionsAndGameArgumentsFollowTheSet) {
  ctx.server_address = "  mc.example.org  ";
  ctx.profile.fullscreen = true;
  MachineFacts f = facts();
  f.discord_id = "1234567890123456";
  const auto cmd = build(f);
  const std::string root = dir.path().string();
  const std::string natives = root + "/versions/1.21.11/natives";
  const Strings fixed(cmd.jvm_options.begin() + static_cast<std::ptrdiff_t>(tuned(cmd).size()),
                      cmd.jvm_options.end());
  EXPECT_EQ(
      fixed,
      (Strings{"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft."
               "exe.heapdump",
               "-XX:ErrorFile=" + root + "/profiles/p1/crash-reports/hs_err_pid%p.log",
               "-XX:StackShadowPages=32", "-Djava.library.path=" + natives,
               "-Djna.tmpdir=" + natives + "/jna",
               "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + natives + "/lwjgl",
               "-Dio.netty.native.workdir=" + natives + "/netty",
               "-Dminecraft.launcher.brand=Quarrix-Client", "-Dminecraft.launcher.version=1.0.64",
               "-Dquarrix.profile.name=My World", "-Dquarrix.profile.version=1.21.11",
               "-Dquarrix.profile.loader=Fabric", "-Dquarrix.discord.app_id=1234567890123456"}));
  EXPECT_EQ(cmd.launch_args,
            (Strings{"-cp",
                     root + "/libraries/a.jar:" + root + "/versions/1.21.11/1.21.11.jar",
                     "net.minecraft.client.main.Main",
                     "--username",
                     "Steve",
                     "--version",
                     "1.21.11",
                     "--gameDir",
                     root + "/profiles/p1",
                     "--assetsDir",
                     root + "/assets",
                     "--assetIndex",
                     "29",
                     "--uuid",
                     "069a79f444e94726a5befca90e38aaf5",
                     "--accessToken",
                     "0",
                     "--userType",
                     "legacy",
                     "--width",
                     "854",
                     "--height",
                     "480",
                     "--fullscreen",
                     "--quickPlayMultiplayer",
                     "mc.example.org"}));
}

TEST_F(GameCommandTest, ProfileArgumentsMergeInPlace) {
  ctx.profile.jvmArgs = "-Xmx8G -javaagent:x.jar foo -XX:MaxGCPauseMillis=100 -Dfoo=1 -Dfoo=2";
  const auto plain = tuned(build(facts()));
  ctx.profile.jvmArgs = "";
  const auto base = tuned(build(facts()));
  ASSERT_EQ(plain.size(), base.size() + 1);  // only -Dfoo adds a key
  EXPECT_EQ(plain[4], "-XX:MaxGCPauseMillis=100");
  EXPECT_EQ(plain.back(), "-Dfoo=2");
  EXPECT_EQ(plain[0], "-Xmx4096M");
}

TEST_F(GameCommandTest, ZgcModeDropsTheG1Tuning) {
  ctx.profile.jvmArgs = "-XX:+UseZGC -XX:G1Foo=1";
  const auto cmd = build(facts());
  const auto set = tuned(cmd);
  for (const auto& a : cmd.jvm_options) {
    std::string l = a;
    std::transform(l.begin(), l.end(), l.begin(), ::tolower);
    EXPECT_EQ(l.find("g1"), std::string::npos) << a;
    EXPECT_EQ(l.find("initiatingheapoccupancy"), std::string::npos) << a;
  }
  EXPECT_EQ(set.back(), "-XX:+UseZGC");  // after the launcher's -D options
  EXPECT_GT(index_of(set, "-XX:+UseZGC"),
            index_of(set, "-Dorg.lwjgl.opengl.Display.allowSoftwareOpenGL=false"));
  EXPECT_EQ(cmd.notes.back(),
            "Startup Optimization: Java 21 | 8 CPU threads | 4096MB max (512MB init) | "
            "Generational ZGC mode");

  ctx.profile.jvmArgs = "-XX:-UseZGC";  // a switched-off ZGC counts too
  EXPECT_TRUE(build(facts()).zgc);

  ctx.profile.jvmArgs = "-XX:+UseZGC";
  const auto old = build(facts(16384, 8, 11));
  EXPECT_FALSE(old.zgc);
  EXPECT_TRUE(has(old.jvm_options, "-XX:+UseG1GC"));
}

TEST_F(GameCommandTest, ConditionalArgumentsFollowTheirRules) {
  // Java 21 for a 26.3 profile: native access yes, compact headers no.
  ctx.profile.mcVersion = "26.3";
  auto cmd = build(facts(16384, 4, 21));
  EXPECT_TRUE(has(cmd.jvm_options, "--enable-native-access=ALL-UNNAMED"));
  EXPECT_EQ(index_of(cmd.jvm_options, "--add-exports=java.base/jdk.internal.misc=ALL-UNNAMED"),
            index_of(cmd.jvm_options, "--enable-native-access=ALL-UNNAMED") + 1);
  EXPECT_FALSE(has(cmd.jvm_options, "-XX:+UseCompactObjectHeaders"));

  ctx.profile.mcVersion = "1.21.11";
  cmd = build(facts(16384, 4, 25));
  EXPECT_TRUE(has(cmd.jvm_options, "-XX:+UseCompactObjectHeaders"));
  EXPECT_TRUE(has(cmd.jvm_options, "--enable-native-access=ALL-UNNAMED"));

  cmd = build(facts(16384, 4, 17));
  EXPECT_FALSE(has(cmd.jvm_options, "-XX:StackShadowPages=32"));
  EXPECT_FALSE(has(cmd.jvm_options, "--enable-native-access=ALL-UNNAMED"));

  ctx.profile.ramMb = 30000;
  EXPECT_TRUE(has(build(facts(40000)).jvm_options, "-XX:+UseCompressedOops"));
  ctx.profile.ramMb = 30001;
  EXPECT_FALSE(has(build(facts(40000)).jvm_options, "-XX:+UseCompressedOops"));

  MachineFacts soft = facts();
  soft.hardware_gpu = false;
  cmd = build(soft);
  EXPECT_FALSE(has(cmd.jvm_options, "-Dorg.lwjgl.opengl.Display.allowSoftwareOpenGL=false"));
  EXPECT_EQ(cmd.notes.front(),
            "[Quarrix] No hardware GPU detected; allowing software OpenGL fallback.");
  EXPECT_FALSE(has(cmd.jvm_options, "-Dquarrix.discord.app_id="));
}

TEST_F(GameCommandTest, VulkanAskForZinkOnlyWhenSpelledExactly) {
  const struct {
    std::optional<std::string> renderer;
    bool zink;
  } cases[] = {{"Vulkan", true}, {"VULKAN", true}, {"vulkan ", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    ctx.profile.renderer = c.renderer;
    const auto cmd = build(facts());
    EXPECT_EQ(has(cmd.env_overrides, "MESA_LOADER_DRIVER_OVERRIDE=zink"), c.zink);
    EXPECT_EQ(has(cmd.notes,
                  "[Quarrix] Vulkan (Zink) renderer requested; falling back to software OpenGL "
                  "if the Zink driver is unavailable."),
              c.zink);
  }
}

TEST_F(GameCommandTest, BlankServerAddressJoinsNothing) {
  ctx.server_address = " \t ";
  const auto cmd = build(facts());
  EXPECT_FALSE(has(cmd.launch_args, "--quickPlayMultiplayer"));
  EXPECT_FALSE(has(cmd.launch_args, "--fullscreen"));
}

TEST_F(GameCommandTest, ClassPathEntryWithAColonIsRefused) {
  ctx.classpath.push_back("/games/odd:name.jar");
  const auto cmd = build_game_command(ctx, facts());
  ASSERT_FALSE(cmd.ok());
  EXPECT_EQ(cmd.message(),
            "Java cannot use a class path entry that contains ':': /games/odd:name.jar");
}

TEST(LoaderNames, DisplayNamesAndDigits) {
  const std::pair<const char*, const char*> names[] = {
      {"", "Vanilla"},
      {" vanilla ", "Vanilla"},
      {" NEOFORGE ", "NeoForge"},
      {"fabric", "Fabric"},
      {"Quilt", "Quilt"},
      {"Forge", "Forge"},
      {"liteLoader", "Liteloader"},
      {"ßmod", "SSmod"},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(discord_rpc::loader_display_name(id), name) << id;
  EXPECT_EQ(discord_rpc::digits_only("a1-2 ３4"), "124");
}

TEST(RedactSecrets, CommandLinesAndJwtsInCrashLines) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.c2lnbmF0dXJl_-";
  const std::pair<std::string, std::string> cases[] = {
      {"java_command: Main --username Steve --accessToken abc.DEF-123 --userType msa",
       "java_command: Main --username Steve --accessToken <redacted> --userType msa"},
      {"--accessToken=secret tail", "--accessToken=<redacted> tail"},
      {"--accessToken", "--accessToken"},
      {"token " + jwt + ", done", "token <redacted>, done"},
      {"Bearer:" + jwt, "Bearer:<redacted>"},
      {"x" + jwt, "x<redacted>"},  // glued to a word: still a token, never shown
      {"eyJnot.a", "eyJnot.a"},
      {"at net.minecraft.client.Main.run(Main.java:12)",
       "at net.minecraft.client.Main.run(Main.java:12)"},
  };
  for (const auto& [line, redacted] : cases) EXPECT_EQ(redact_secrets(line), redacted) << line;
}

TEST(ArgFile, QuotingKeepsEveryCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"a b#c", R"("a b#c")"},
      {R"(C:\x "y")", R"("C:\\x \"y\"")"},
      {"line\nnext\r\t", R"("line\nnext\r\t")"},
      {"", R"("")"},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(argfile_quote(arg), quoted);
}

TEST(ExitCodes, SignalsAreNegativeAndAStopIsOne) {
  EXPECT_EQ(game_exit_code({0, 0}, false), 0);
  EXPECT_EQ(game_exit_code({3, 0}, false), 3);
  EXPECT_EQ(game_exit_code({128 + 6, 6}, false), -6);
  EXPECT_EQ(game_exit_code({128 + 9, 9}, true), 1);
  EXPECT_EQ(game_exit_code({128 + 9, 9}, false), -9);
  EXPECT_EQ(game_exit_code({7, 0}, true), 7);  // ended by itself just before the stop
}

}  // namespace
}  // namespace qx::minecraft
