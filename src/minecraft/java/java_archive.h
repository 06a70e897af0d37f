#pragma once
// Unpacking a downloaded Java runtime archive (tar.gz).

#include <filesystem>

#include "platform/result.h"

namespace qx::minecraft {

// Unpacks every entry of the tar.gz `archive` below `dest`, keeping the
// permission bits (set-id bits dropped). Entry names with a root, a drive
// prefix or a ".." component, entries that would be written through a
// symbolic link, and links whose target lies outside `dest` fail the whole
// extraction with "Unsafe path in Java archive: {name}". Device files and
// pipes are skipped.
Status extract_java_archive(const std::filesystem::path& archive,
                            const std::filesystem::path& dest);

}  // namespace qx::minecraft
