#pragma once
// The first pass of a profile archive import: which entries count, the game
// version their names suggest and the one top folder they may share.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/zip/archive.h"

namespace qx::profile_import {

// The version used when no entry name suggests one.
inline constexpr const char* kDefaultVersion = "1.21.11";

// Backslashes become '/', then leading '/' characters go.
std::string normalize_entry_name(std::string_view name);
// Empty names and macOS resource folders ("__MACOSX/") take no part in an import.
bool is_skipped_name(std::string_view normalized);
// The first version candidate contained in the ASCII-lower-cased name.
std::optional<std::string> version_in_name(std::string_view normalized);

struct ArchiveScan {
  std::string version = kDefaultVersion;
  // The common top folder with its '/', or empty when there is none.
  std::string prefix;
};

// Walks every entry in directory order; an entry that cannot be opened fails
// with "Corrupt zip entry: " + the reader's text.
Result<ArchiveScan> scan_archive(const zip::Archive& archive);

}  // namespace qx::profile_import
