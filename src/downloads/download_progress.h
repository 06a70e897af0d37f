#pragma once
// Progress figures of the install and launch download sets. The version download
// counts in steps of 100 in the download list; the launch reports its sets on the
// launcher status.

#include <cstdint>
#include <optional>
#include <string>

namespace qx::downloads {

// Fixed steps of the version download before its library set.
inline constexpr std::uint64_t kProgressJavaReady = 20;
inline constexpr std::uint64_t kProgressVersionFile = 30;
inline constexpr std::uint64_t kProgressClientJar = 45;
inline constexpr std::uint64_t kProgressDone = 100;

// After the d-th of n library files of the version download: a step for every
// sixth file and the last one, 45 + d*50/n capped at 95; none otherwise.
std::optional<std::uint64_t> version_library_progress(std::uint64_t done, std::uint64_t total);

struct SetReport {
  std::string message;
  std::uint8_t progress = 0;
};

// Launch library set: every fourth file and the last, "Downloading libraries (d/n)..."
// at 22 + 26*d/max(n,1).
std::optional<SetReport> library_set_report(std::uint64_t done, std::uint64_t total);
// Launch asset set: every fortieth object and the last, "Downloading assets (d/n)..."
// at 60 + 34*d/max(n,1).
std::optional<SetReport> asset_set_report(std::uint64_t done, std::uint64_t total);

}  // namespace qx::downloads
