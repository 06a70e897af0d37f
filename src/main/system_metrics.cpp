/*
 * Takes one machine reading and turns it into the page's snapshot. measure_machine runs
 * collect_system_stats inside the launcher's status lock, using one process-wide SystemInfo.
 * to_json then writes the result under camelCase keys. Memory figures are whole MiB rounded down,
 * and free disk is in GiB to one decimal.
 */
#include "main/system_metrics.h"

#include <algorithm>
#include <cmath>

#include "platform/paths.h"
#include "platform/time.h"

namespace qx::metrics {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const SystemStats& s) {
  return nlohmann::ordered_json{
      {"totalMemMb", s.total_mem_mb},
      {"freeMemMb", s.free_mem_mb},
      {"usedMemMb", s.used_mem_mb},
      {"cpuUsagePct", s.cpu_usage_pct},
      {"gameRunning", s.game_running},
      {"gamePid", or_null(s.game_pid)},
      {"gameMemMb", or_null(s.game_mem_mb)},
      {"sessionSeconds", s.session_seconds},
      {"diskFreeGb", std::isfinite(s.disk_free_gb) ? nlohmann::ordered_json(s.disk_free_gb)
                                                   : nlohmann::ordered_json(nullptr)},
  };
}

double gib_one_decimal(std::uint64_t bytes) {
  // Scaling by ten before rounding keeps one decimal: 1,717,986,918 bytes is about 1.59999 GiB,
  // which becomes 15.9999, rounds to 16, and gives 1.6.
  return std::round(static_cast<double>(bytes) / kGiB * 10.0) / 10.0;
}

SystemStats collect_system_stats(sysinfo::SystemInfo& info, bool game_running,
                                 std::optional<std::uint32_t> pid,
                                 std::optional<std::int64_t> started_at_ms, std::int64_t now_ms) {
  SystemStats s;
  if (const auto mem = info.memory()) {
    s.total_mem_mb = mem->total_bytes / kMiB;
    // Floored at zero so that a reading with more available than total cannot wrap the unsigned
    // subtraction.
    const std::uint64_t used =
        mem->total_bytes > mem->available_bytes ? mem->total_bytes - mem->available_bytes : 0;
    s.used_mem_mb = used / kMiB;
    // Derived from the rounded MiB figures, so free plus used always equals total.
    s.free_mem_mb = s.total_mem_mb > s.used_mem_mb ? s.total_mem_mb - s.used_mem_mb : 0;
  }
  const double cpu = info.cpu_usage_percent();
  // Negative readings count as 0, and the rest round half away from zero, e.g. 12.5 becomes 13.
  s.cpu_usage_pct = static_cast<std::uint32_t>(std::lround(std::max(cpu, 0.0)));

  if (const auto free_bytes = info.disk_available_bytes())
    s.disk_free_gb = gib_one_decimal(*free_bytes);

  s.game_running = game_running;
  if (game_running && started_at_ms) {
    const std::int64_t elapsed = now_ms - *started_at_ms;
    // A start later than now gives 0; otherwise seconds round down, e.g. 61,999 ms gives 61.
    s.session_seconds = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) / 1000 : 0;
  }
  s.game_pid = pid;
  if (pid) {
    if (const auto rss = info.process_memory_bytes(*pid)) s.game_mem_mb = *rss / kMiB;
  }
  return s;
}

SystemStats measure_machine(const minecraft::LauncherState& launcher) {
  // One per process: the CPU load is measured between consecutive calls.
  static sysinfo::SystemInfo machine("/proc", paths::home_dir());
  return launcher.with_status([](const minecraft::LauncherStatus& status) {
    // The game counts as running only when the launcher's state string is exactly "running".
    return collect_system_stats(machine, status.state == "running", status.pid, status.started_at,
                                time::now_unix_millis());
  });
}

}  // namespace qx::metrics
