#pragma once
// How much an archive may unpack to: the free space of the file systems it
// lands on, less a margin that keeps the machine usable.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qx::unpack {

// Bytes free for this user on the file system holding `path` (or its nearest
// existing parent); none when it cannot be asked.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

struct UnpackRoom {
  // The most bytes the whole archive may unpack to.
  std::uint64_t budget = 0;
  // What the budget keeps free on the file system besides: the disk shows
  // that much more room than a refusal allows.
  std::uint64_t margin = 0;
};

// How a refusal for want of room ends: "more than the free disk space allows
// (keeping 256 MiB free)", without the margin when there is none.
std::string past_room_text(const UnpackRoom& room);

// The room for unpacking into `target`: its file system's free space less
// `margin` (unbounded when the free space cannot be asked).
UnpackRoom room_in(const std::filesystem::path& target, std::uint64_t margin,
                   const FreeSpaceProbe& probe = free_space);

// The room for unpacking into `stage` and then copying into `final_place`: both
// copies must fit the free space of their file systems (twice over when it is
// one file system), less the margin.
UnpackRoom room_for_two_copies(const std::filesystem::path& stage,
                               const std::filesystem::path& final_place, std::uint64_t margin,
                               const FreeSpaceProbe& probe = free_space);

}  // namespace qx::unpack
