#pragma once
// The process's own memory figures, for tests that show a bound on what an
// input grows it by: reset the peak, do the work, read the peak against the
// resident size before it.

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/forked_child.h"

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

struct ForkedPeak {
  std::uint64_t growth = 0;  // bytes
  std::string said;          // what the work returned
};

// `work` in a forked child, with the growth of the child's own peak resident
// size over it: a forked child's peak starts at its parent's resident size,
// whatever ran before in the test process, so it is reset in the child first.
// Nothing when the child did not end well.
inline std::optional<ForkedPeak> peak_in_forked_child(const std::function<std::string()>& work) {
  const auto said = in_forked_child([&] {
    reset_peak();
    const std::uint64_t before = status_bytes("VmRSS");
    std::string out = work();
    return std::to_string(peak_growth(before)) + "\n" + out;
  });
  if (!said) return std::nullopt;
  const auto line_end = said->find('\n');
  if (line_end == std::string::npos) return std::nullopt;
  return ForkedPeak{std::stoull(said->substr(0, line_end)), said->substr(line_end + 1)};
}

}  // namespace qx::testing
