#pragma once
// Unpacking a downloaded Java runtime archive (tar.gz) through the archive kit.

#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "platform/unpack/unpack_room.h"

namespace qx::minecraft {

// Unpacks every entry of the tar.gz `archive` below `dest` under the Java
// archive's bounds and the room on `dest`'s file system (platform/unpack/
// tar_extract.h says what is refused and how). `name` names the archive in
// refusals.
Status extract_java_archive(const std::filesystem::path& archive_path, std::string_view name,
                            const std::filesystem::path& dest,
                            const unpack::FreeSpaceProbe& probe = unpack::free_space);

}  // namespace qx::minecraft
