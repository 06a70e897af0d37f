#pragma once
// The process's own memory figures, for tests that show a bound on what an
// input grows it by: reset the peak, do the work, read the peak against the
// resident size before it.

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace qx::testing {

// A size line of /proc/self/status ("VmHWM", "VmRSS"), in bytes.
inline std::uint64_t status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Starts VmHWM, the peak resident size, afresh.
inline void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak since reset_peak() above `before` (a VmRSS read after it). The
// kernel's counters lag a little, so a peak below it reads as no growth.
inline std::uint64_t peak_growth(std::uint64_t before) {
  const std::uint64_t peak = status_bytes("VmHWM");
  return peak > before ? peak - before : 0;
}

}  // namespace qx::testing
