/*
 * Builds a fake proc tree in a temporary folder (meminfo, stat and one process status) and checks
 * what collect_system_stats derives from it. It also checks how the game fields depend on the
 * running flag, the pid and the start time, that missing files give zeros and JSON nulls, and how
 * disk GiB values are rounded.
 */
#include "main/system_metrics.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::metrics {
namespace {

namespace stdfs = std::filesystem;
using qx::testing::TempDir;

class MetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 16 GiB total, 10.5 GiB available; a game using 1.5 GiB.
    put("meminfo", "MemTotal: 16777216 kB\nMemAvailable: 11010048 kB\n");
    put("stat", "cpu  249 0 1 750 0 0 0 0 0 0\n");
    // 1572864 kB of resident memory divided by 1024 gives the 1536 MB expected for the game.
    put("777/status", "Name:\tjava\nVmRSS:\t1572864 kB\n");
  }
  void put(const std::string& rel, const std::string& text) {
    stdfs::create_directories((proc / rel).parent_path());
    ASSERT_TRUE(fs::write_file(proc / rel, text).ok());
  }

  TempDir proc;
  // The second path is where free disk space is read. The bare case below points it at a missing
  // folder and expects 0.0.
  sysinfo::SystemInfo info{proc.path(), proc.path()};
  // Times are in milliseconds.
  static constexpr std::int64_t kNow = 1'800'000'000'000;
};

TEST_F(MetricsTest, RunningGameWithMemoryAndSession) {
  const auto s = collect_system_stats(info, true, 777u, kNow - 90'500, kNow);
  // 16777216 kB / 1024 = 16384 MB total; 11010048 kB / 1024 = 10752 MB free; used = 16384 - 10752
  // = 5632 MB.
  EXPECT_EQ(s.total_mem_mb, 16384u);
  EXPECT_EQ(s.used_mem_mb, 5632u);
  EXPECT_EQ(s.free_mem_mb, 10752u);
  EXPECT_EQ(s.cpu_usage_pct, 25u);  // 24.9 rounds to 25
  EXPECT_TRUE(s.game_running);
  EXPECT_EQ(s.game_pid, std::optional<std::uint32_t>(777));
  EXPECT_EQ(s.game_mem_mb, std::optional<std::uint64_t>(1536));
  // The start lies 90500 ms before kNow, which gives 90 whole seconds.
  EXPECT_EQ(s.session_seconds, 90u);
  EXPECT_GE(s.disk_free_gb, 0.0);
}

TEST_F(MetricsTest, GameFieldsFollowStatusAndProcess) {
  struct Case {
    bool running;
    std::optional<std::uint32_t> pid;
    std::optional<std::int64_t> started;
    std::uint64_t session;
    bool has_mem;
  };
  // The session is 0 whenever the game is stopped, the start lies in the future or no start is
  // given; 999 ms also gives 0 whole seconds. Memory is present only when the pid has a status
  // file, so 777 has it even while stopped and 778 does not.
  const Case cases[] = {
      {false, 777u, kNow - 90'500, 0, true},         // stopped, process still there
      {false, 778u, kNow - 90'500, 0, false},        // stopped, process gone
      {true, 777u, kNow + 5'000, 0, true},           // start in the future
      {true, std::nullopt, std::nullopt, 0, false},  // running without pid or start
      {true, 777u, kNow - 999, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid.value_or(0));
    const auto s = collect_system_stats(info, c.running, c.pid, c.started, kNow);
    EXPECT_EQ(s.game_running, c.running);
    EXPECT_EQ(s.game_pid, c.pid);
    EXPECT_EQ(s.session_seconds, c.session);
    EXPECT_EQ(s.game_mem_mb.has_value(), c.has_mem);
  }
}

TEST_F(MetricsTest, MissingFiguresBecomeDefaults) {
  TempDir empty;
  sysinfo::SystemInfo bare(empty.path(), empty / "no-such-disk");
  const auto s = collect_system_stats(bare, false, std::nullopt, std::nullopt, kNow);
  EXPECT_EQ(s.total_mem_mb, 0u);
  EXPECT_EQ(s.used_mem_mb, 0u);
  EXPECT_EQ(s.free_mem_mb, 0u);
  EXPECT_EQ(s.cpu_usage_pct, 0u);
  EXPECT_EQ(s.disk_free_gb, 0.0);
  // The keys keep a fixed order, and the absent pid and game memory become null.
  EXPECT_EQ(to_json(s),
            nlohmann::ordered_json::parse(R"({"totalMemMb":0,"freeMemMb":0,"usedMemMb":0,
      "cpuUsagePct":0,"gameRunning":false,"gamePid":null,"gameMemMb":null,"sessionSeconds":0,
      "diskFreeGb":0.0})"));
}

TEST(MetricsRounding, DiskGibOneDecimalAndNonFiniteIsNull) {
  // 123456789012 bytes divided by 2^30 is about 114.98, which gives 115.0 at one decimal place.
  EXPECT_DOUBLE_EQ(gib_one_decimal(123'456'789'012ULL), 115.0);
  EXPECT_DOUBLE_EQ(gib_one_decimal(1'073'741'824ULL * 9 / 4), 2.3);  // 2.25 rounds up
  SystemStats s;
  // A non-finite disk figure is written as null rather than as a number.
  s.disk_free_gb = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(to_json(s)["diskFreeGb"].is_null());
}

}  // namespace
}  // namespace qx::metrics
