#pragma once
// Memory, CPU load, process memory and free disk space, read from the kernel's
// /proc and statvfs. The roots are configurable so tests can use fake trees.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

namespace qx::sysinfo {

using Path = std::filesystem::path;

struct MemoryInfo {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// Cumulative CPU time of all processors, in clock ticks.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

// The meminfo text's MemTotal and MemAvailable (MemFree on kernels without it).
std::optional<MemoryInfo> parse_meminfo(std::string_view text);
// The aggregate "cpu" line of /proc/stat; iowait counts as idle.
std::optional<CpuTimes> parse_proc_stat(std::string_view text);
// The resident set (VmRSS) of a process status text; 0 when the process has none
// (a zombie).
std::optional<std::uint64_t> parse_status_rss(std::string_view text);
// Busy share of the time between two readings, in percent (0 when no time passed).
double cpu_busy_percent(const CpuTimes& earlier, const CpuTimes& later);

class SystemInfo {
 public:
  // `proc_root` stands for /proc; `disk_dir` is a folder on the file system whose
  // free space is reported.
  SystemInfo(Path proc_root, Path disk_dir);

  std::optional<MemoryInfo> memory() const;
  // The load since the previous call; the first call reports the average since boot,
  // because one reading of the counters holds nothing else.
  double cpu_usage_percent();
  // The resident memory of a live process; nullopt when no such process exists.
  std::optional<std::uint64_t> process_memory_bytes(std::uint32_t pid) const;
  // Space available to unprivileged users on disk_dir's file system.
  std::optional<std::uint64_t> disk_available_bytes() const;

 private:
  Path proc_root_;
  Path disk_dir_;
  std::mutex cpu_mu_;
  std::optional<CpuTimes> last_cpu_;
  double last_pct_ = 0.0;
};

}  // namespace qx::sysinfo
