/*
 * Unpacks a Java runtime tar.gz below dest through extract_tar_gz, under the fixed kJavaArchive
 * bounds and a room check that uses those bounds' free-space margin with the given probe.
 */
#include "minecraft/java/java_archive.h"

#include "platform/unpack/archive_bounds.h"
#include "platform/unpack/tar_extract.h"

namespace qx::minecraft {

Status extract_java_archive(const std::filesystem::path& archive_path, std::string_view name,
                            const std::filesystem::path& dest,
                            const unpack::FreeSpaceProbe& probe) {
  const auto& bounds = unpack::kJavaArchive;
  return unpack::extract_tar_gz(archive_path, name, bounds,
                                unpack::room_in(dest, bounds.free_space_margin, probe), dest);
}

}  // namespace qx::minecraft
