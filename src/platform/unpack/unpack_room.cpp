/*
 * Works out how many bytes an archive may unpack to. It takes the free space that statvfs reports
 * for the target's file system, less a margin. When a staging folder and the final place sit on
 * one device, that room is halved.
 */
#include "platform/unpack/unpack_room.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <system_error>

namespace qx::unpack {

namespace {

namespace stdfs = std::filesystem;

// The nearest existing folder at or above `path`.
stdfs::path existing_ancestor(stdfs::path path) {
  std::error_code ec;
  // Climbs to the nearest existing folder and stops at the root, where the parent equals the path.
  // The error_code form of exists() never throws, and a failing call counts as absent.
  while (!path.empty() && !stdfs::exists(path, ec) && path.has_parent_path() &&
         path.parent_path() != path)
    path = path.parent_path();
  return path;
}

std::optional<dev_t> device_of(const stdfs::path& path) {
  struct stat st {};
  if (::stat(existing_ancestor(path).c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

std::uint64_t less_margin(std::optional<std::uint64_t> free, std::uint64_t margin) {
  if (!free) return UINT64_MAX;  // unknown: the other bounds still apply
  // For example, 1,000 free with a margin of 256 leaves 744, while 200 free leaves 0 rather than
  // wrapping below zero.
  return *free > margin ? *free - margin : 0;
}

}  // namespace

std::optional<std::uint64_t> free_space(const stdfs::path& path) {
  struct statvfs st {};
  if (::statvfs(existing_ancestor(path).c_str(), &st) != 0) return std::nullopt;
  // Multiplies the blocks available to unprivileged users by the fragment size.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

UnpackRoom room_in(const stdfs::path& target, std::uint64_t margin, const FreeSpaceProbe& probe) {
  return UnpackRoom{less_margin(probe(target), margin), margin};
}

UnpackRoom room_for_two_copies(const stdfs::path& stage, const stdfs::path& final_place,
                               std::uint64_t margin, const FreeSpaceProbe& probe) {
  const std::uint64_t stage_room = less_margin(probe(stage), margin);
  const std::uint64_t final_room = less_margin(probe(final_place), margin);
  const auto a = device_of(stage);
  const auto b = device_of(final_place);
  // For example, 10 GiB free less a 1 GiB margin gives 4.5 GiB, because the stage and the final
  // copy both land there. When either device cannot be asked, the room falls to the smaller of the
  // two rooms.
  if (a && b && *a == *b) return UnpackRoom{stage_room / 2, margin};  // both copies share it
  return UnpackRoom{std::min(stage_room, final_room), margin};
}

std::string past_room_text(const UnpackRoom& room) {
  std::string text = "more than the free disk space allows";
  if (room.margin == 0) return text;
  // A margin that is a whole number of MiB is shown in MiB, so 268435456 reads "256 MiB" and 1000
  // reads "1000 bytes".
  const bool mib = room.margin % (1u << 20) == 0;
  return text + " (keeping " + std::to_string(mib ? room.margin >> 20 : room.margin) +
         (mib ? " MiB" : " bytes") + " free)";
}

}  // namespace qx::unpack
