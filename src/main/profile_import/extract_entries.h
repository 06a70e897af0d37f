#pragma once
// The second pass of a profile archive import: every counted entry written
// under the profile's build folder through the archive kit, which judges the
// whole archive first (its declared total against the extract limit and the
// free space) and writes nothing when it is refused.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unpack/unpack_room.h"
#include "platform/zip/archive.h"

namespace qx::profile_import {

// Largest number of extracted bytes one import may write.
inline constexpr std::uint64_t kExtractLimit = 1073741824ULL;
inline constexpr const char* kExtractLimitMessage =
    "Security block: extracted profile exceeds 1 GB safety limit.";

struct ExtractCounts {
  std::uint64_t files = 0;
  std::uint64_t mods = 0;
  std::uint64_t resource_packs = 0;
  std::uint64_t bytes = 0;
};

// Writes the entries below `dest` with `prefix` removed from their names.
// Names that would leave `dest` are skipped; link entries become plain files;
// a folder entry whose folder cannot be made is passed over. An archive whose
// files would total more than `limit` fails with the limit's sentence before
// anything is written. `archive_name` names the archive in the kit's refusals.
Result<ExtractCounts> extract_entries(const zip::Archive& archive, const std::string& prefix,
                                      const std::filesystem::path& dest,
                                      std::uint64_t limit = kExtractLimit,
                                      std::string_view archive_name = "the profile archive",
                                      const unpack::UnpackRoom& room = {UINT64_MAX});

}  // namespace qx::profile_import
