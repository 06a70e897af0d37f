/*
 * Parses /proc/meminfo, /proc/stat and /proc/<pid>/status text with small line and word splitters,
 * and SystemInfo reads those files below its configured root on each call. Only the CPU figure
 * keeps state: the last counter reading and its percentage, under a mutex, so each call measures
 * the load since the previous one.
 */
#include "platform/sysinfo/system_info.h"

#include <sys/statvfs.h>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"

namespace qx::sysinfo {

namespace {

// A final "\n" adds no empty line, while "a\n\nb" gives "a", "", "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// All of s must be digits that fit in 64 bits: "12kB", "" or an overflowing number give nullopt.
std::optional<std::uint64_t> to_u64(std::string_view s) {
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "Key:   1234 kB" → bytes.
std::optional<std::uint64_t> kb_field(std::string_view text, std::string_view key) {
  // The first line that is exactly the key then ':' decides: "MemTotal:  16384 kB" gives 16777216
  // bytes, and a bad number there returns nullopt without trying later lines.
  for (const auto line : split_lines(text)) {
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
      continue;
    const auto words = split_blanks(line.substr(key.size() + 1));
    if (words.empty()) return std::nullopt;
    const auto kb = to_u64(words[0]);
    if (!kb) return std::nullopt;
    return *kb * 1024;
  }
  return std::nullopt;
}

}  // namespace

std::optional<MemoryInfo> parse_meminfo(std::string_view text) {
  const auto total = kb_field(text, "MemTotal");
  if (!total) return std::nullopt;
  auto available = kb_field(text, "MemAvailable");
  if (!available) available = kb_field(text, "MemFree");
  return MemoryInfo{*total, available.value_or(0)};
}

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
  for (const auto line : split_lines(text)) {
    const auto words = split_blanks(line);
    // Only the aggregate line's first word is exactly "cpu"; per-processor lines read "cpu0",
    // "cpu1" and so on.
    if (words.empty() || words[0] != "cpu") continue;
    // user nice system idle iowait irq softirq steal; guest time is already in user.
    std::uint64_t fields[8] = {};
    // Fewer than four columns is refused; columns past the eighth are ignored, and missing ones
    // stay 0.
    const std::size_t n = std::min<std::size_t>(words.size() - 1, 8);
    if (n < 4) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = to_u64(words[i + 1]);
      if (!v) return std::nullopt;
      fields[i] = *v;
    }
    std::uint64_t total = 0;
    for (const auto f : fields) total += f;
    const std::uint64_t idle = fields[3] + fields[4];
    // For "cpu 10 0 5 80 5", total 100 minus idle 80 + 5 leaves busy 15.
    return CpuTimes{total - idle, total};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_status_rss(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // A missing or unparsable VmRSS gives 0; only an empty text means no process.
  return kb_field(text, "VmRSS").value_or(0);
}

double cpu_busy_percent(const CpuTimes& earlier, const CpuTimes& later) {
  // Returning 0 when total did not grow avoids a division by zero, and a busy count that fell also
  // gives 0. Example: {15, 100} then {45, 200} gives 30 / 100, so 30 percent.
  if (later.total <= earlier.total || later.busy < earlier.busy) return 0.0;
  const double busy = static_cast<double>(later.busy - earlier.busy);
  const double total = static_cast<double>(later.total - earlier.total);
  return busy / total * 100.0;
}

SystemInfo::SystemInfo(Path proc_root, Path disk_dir)
    : proc_root_(std::move(proc_root)), disk_dir_(std::move(disk_dir)) {}

std::optional<MemoryInfo> SystemInfo::memory() const {
  const auto text = fs::read_file(proc_root_ / "meminfo");
  if (!text) return std::nullopt;
  return parse_meminfo(*text);
}

double SystemInfo::cpu_usage_percent() {
  const auto text = fs::read_file(proc_root_ / "stat");
  // A failed read or parse reports 0 and leaves the remembered reading, so the next good call
  // still measures from it.
  if (!text) return 0.0;
  const auto now = parse_proc_stat(*text);
  if (!now) return 0.0;
  std::lock_guard lock(cpu_mu_);
  if (!last_cpu_) {
    last_cpu_ = now;
    // Against all-zero times this is the busy share since boot.
    last_pct_ = cpu_busy_percent(CpuTimes{}, *now);
  } else if (now->total > last_cpu_->total) {
    last_pct_ = cpu_busy_percent(*last_cpu_, *now);
    last_cpu_ = now;
  }
  // Within one clock tick of the previous call nothing new is known: repeat it.
  return last_pct_;
}

std::optional<std::uint64_t> SystemInfo::process_memory_bytes(std::uint32_t pid) const {
  const auto text = fs::read_file(proc_root_ / std::to_string(pid) / "status");
  if (!text) return std::nullopt;
  return parse_status_rss(*text);
}

std::optional<std::uint64_t> SystemInfo::disk_available_bytes() const {
  struct statvfs st {};
  if (::statvfs(disk_dir_.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts blocks free to unprivileged users in f_frsize units, so their product is
  // bytes.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace qx::sysinfo
