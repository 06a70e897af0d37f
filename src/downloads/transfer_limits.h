#pragma once
// The bounds of downloads written to disk. A body stops at its declared size,
// or at the cap its caller names when no size is known; every transfer also
// has a total deadline that grows with that bound, so that a server trickling
// a byte at a time is cut off while a slow real connection still finishes.

#include <chrono>
#include <cstdint>

namespace qx::downloads {

// What a deadline allows beyond the time the bytes take: connecting, the
// head, a slow start.
inline constexpr std::chrono::seconds kDeadlineBase{120};
// The slowest connection a download must still finish on: 256 kbit/s.
inline constexpr std::uint64_t kSlowestBytesPerSecond = 32ull * 1024;

// kDeadlineBase plus the time `bytes` take at kSlowestBytesPerSecond.
constexpr std::chrono::milliseconds deadline_for(std::uint64_t bytes) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(kDeadlineBase) +
         std::chrono::milliseconds(bytes * 1000 / kSlowestBytesPerSecond);
}

// Caps for bodies whose size nobody declared.
inline constexpr std::uint64_t kGameFileCap = 256ull << 20;       // loader libraries, digests
inline constexpr std::uint64_t kCatalogueFileCap = 512ull << 20;  // mods, packs, runtimes

}  // namespace qx::downloads
