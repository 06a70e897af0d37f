#pragma once
// Where an archive entry may be written, and how its file is made. Entry
// names are outside input: they never leave the target folder and never make
// links (a link entry is written as a plain file holding its target text).

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/io_error.h"
#include "platform/unique_fd.h"

namespace qx::zip {

// The path inside `base` for an entry name read with Windows path rules ('/'
// and '\' both separate; "." dropped). Nullopt when the entry must be skipped:
// empty, NUL, "..", a root, a drive or share prefix, or nothing left.
std::optional<std::filesystem::path> entry_target(const std::filesystem::path& base,
                                                  std::string_view name);

// Creates or truncates `path` for writing; a link in its place is not followed.
IoResult<UniqueFd> create_entry_file(const std::filesystem::path& path);

}  // namespace qx::zip
