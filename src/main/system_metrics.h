#pragma once
// The page's periodic machine snapshot: memory, CPU load, free disk and the game.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "minecraft/launch/launcher_state.h"
#include "platform/sysinfo/system_info.h"

namespace qx::metrics {

struct SystemStats {
  std::uint64_t total_mem_mb = 0;
  std::uint64_t free_mem_mb = 0;
  std::uint64_t used_mem_mb = 0;
  std::uint32_t cpu_usage_pct = 0;
  bool game_running = false;
  std::optional<std::uint32_t> game_pid;
  std::optional<std::uint64_t> game_mem_mb;
  std::uint64_t session_seconds = 0;
  double disk_free_gb = 0.0;
};

// Every key is written; absent values and a non-finite disk figure are null.
nlohmann::ordered_json to_json(const SystemStats& stats);

// Measures the machine now. `started_at_ms` is the game's start in Unix
// milliseconds; `now_ms` the current time in the same unit.
SystemStats collect_system_stats(sysinfo::SystemInfo& info, bool game_running,
                                 std::optional<std::uint32_t> pid,
                                 std::optional<std::int64_t> started_at_ms, std::int64_t now_ms);

// Measures this machine while holding the launcher status, so
// the game fields and the figures belong together. Never fails.
SystemStats measure_machine(const minecraft::LauncherState& launcher);

// Bytes → GiB rounded to one decimal, halves away from zero.
double gib_one_decimal(std::uint64_t bytes);

}  // namespace qx::metrics
