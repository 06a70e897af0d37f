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

// The game services' JSON documents, read whole and parsed as free-form
// values: each kind has its cap, from the network and read back from disk (a
// size its referrer declares counts against it too). A parse may take up to
// cap x 16 + 1 MiB (json::value_budget), so every cap keeps that within 256 MB
// (16 MiB would not) while leaving a wide margin over what real ones hold.
// The version manifest lists every release and snapshot in about 200 KB.
inline constexpr std::uint64_t kVersionManifestCap = 8ull << 20;
// A version file (the game's, or a Fabric loader profile stored beside it)
// takes about 30 KB.
inline constexpr std::uint64_t kVersionFileCap = 4ull << 20;
// An asset index lists a few thousand objects in under 1 MB.
inline constexpr std::uint64_t kAssetIndexCap = 8ull << 20;
// The Fabric loader list of one game version: a few hundred loaders, each
// with its launcher metadata, in well under 1 MB.
inline constexpr std::uint64_t kFabricLoaderListCap = 8ull << 20;

}  // namespace qx::downloads
