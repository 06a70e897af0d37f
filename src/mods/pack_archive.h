#pragma once
// A modpack archive reaches the disk through the archive kit: judged whole by
// its declared sizes before anything is unpacked (platform/unpack/
// zip_extract.h), each entry then stopped at its declared size. A refusal or
// a failure is one sentence naming the entry.

#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "platform/unpack/unpack_room.h"

namespace qx::mods {

// Unpacks every entry below `stage`: names that would leave it, damaged and
// encrypted entries, and failed writes fail as "Could not extract .mrpack
// archive: " and what went wrong with which entry; link entries are passed
// over; an archive over its bounds or the room is refused with the kit's
// sentence. `archive_name` names the archive in those sentences.
Status extract_pack_archive(const std::filesystem::path& archive, std::string_view archive_name,
                            const std::filesystem::path& stage, const unpack::UnpackRoom& room);

}  // namespace qx::mods
