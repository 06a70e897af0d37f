#pragma once
// The second pass of a profile archive import: every counted entry written
// under the profile folder, with the extracted total limited as data arrives.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"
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
// Names that would leave `dest` are skipped; link entries become plain files.
// A file that would take the total past `limit` is removed and the import
// fails with the limit's sentence.
Result<ExtractCounts> extract_entries(const zip::Archive& archive, const std::string& prefix,
                                      const std::filesystem::path& dest,
                                      std::uint64_t limit = kExtractLimit);

}  // namespace qx::profile_import
