#pragma once
// A modpack archive is outside input of any size: a few megabytes can hold
// gigabytes of zeros. Before anything is unpacked, every entry is judged by
// the sizes the archive declares; while it unpacks, the bytes really written
// are counted against the same bounds. Each refusal is one sentence naming the
// entry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/result.h"

namespace qx::mods {

// An entry may inflate past this many times its packed size only below kInflateFloor.
inline constexpr std::uint64_t kMaxInflateRatio = 100;
inline constexpr std::uint64_t kInflateFloor = 64ull << 20;
// Space left free on a file system after unpacking.
inline constexpr std::uint64_t kFreeSpaceMargin = 256ull << 20;

// Bytes free for this user on the file system holding `path` (or its nearest
// existing parent); none when it cannot be asked.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

struct UnpackRoom {
  // The most bytes the whole archive may unpack to.
  std::uint64_t budget = 0;
};

// The room for unpacking into `stage` and then copying into `game_root`: both
// copies must fit the free space of their file systems (twice over when it is
// one file system), less the margin.
UnpackRoom unpack_room(const std::filesystem::path& stage, const std::filesystem::path& game_root,
                       const FreeSpaceProbe& probe = free_space);

// Unpacks every entry below `stage` once every entry's declared sizes have
// passed the ratio rule and the room: names that would leave it, damaged and
// encrypted entries, and failed writes fail as "Could not extract .mrpack
// archive."; link entries are passed over; bytes past an entry's declared size,
// past the ratio rule or past the room fail with their sentence.
Status extract_pack_archive(const std::filesystem::path& archive,
                            const std::filesystem::path& stage, const UnpackRoom& room);

}  // namespace qx::mods
