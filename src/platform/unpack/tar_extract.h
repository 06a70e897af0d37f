#pragma once
// The kit's reader of tar.gz archives (Java runtimes). A tar stream declares
// each entry only at its header, so each entry is judged there, before its
// data is written: the entry count against the kind's cap, and the sizes
// declared so far against the room and the inflation ratio (against the
// whole archive's size: no entry is packed into more). The stream then stops
// each entry at its declared size. Everything lands below `into`, a build
// folder from which the caller places a top folder whole; a refusal leaves
// what was written before it there, to go with it.
//
// Permission bits are kept (set-id bits dropped). Entry names with a root, a
// drive prefix or a ".." component, entries that would be written through a
// symbolic link, and symbolic links that do not resolve inside the top folder
// their own name begins with (a link at the top has none) fail the whole
// extraction with "Unsafe path in <kind>: <name>": a top folder is placed on
// its own (a runtime's one folder), where a link to its siblings or to `into`
// would lead elsewhere. Device files and pipes are skipped.

#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "platform/unpack/archive_bounds.h"
#include "platform/unpack/unpack_room.h"

namespace qx::unpack {

// `name` names the archive in refusals ("Refused OpenJDK21.tar.gz: ...").
Status extract_tar_gz(const std::filesystem::path& archive, std::string_view name,
                      const ArchiveBounds& bounds, const UnpackRoom& room,
                      const std::filesystem::path& into);

}  // namespace qx::unpack
