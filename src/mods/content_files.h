#pragma once
// The files of a profile's content folders as the page shows them: listing with
// digests and duplicate warnings, switching a file on and off, and removing it.
// A disabled file stays in its folder with ".disabled" appended to its name.
//
// Everything here runs on the calling thread (the commands run on the main
// thread) and holds no lock; files may change underneath, which only empties
// a listed digest.

#include <string>
#include <string_view>
#include <vector>

#include "db/profile_record.h"
#include "db/result_records.h"
#include "platform/result.h"

namespace qx::mods {

inline constexpr const char* kDuplicateWarning = "Possible duplicate mod detected.";
inline constexpr const char* kInvalidFileName = "Invalid file name.";

// The listed files of the kind's folder, sorted by display name (bytes, stable).
// Never fails: an unreadable folder lists as empty, an unreadable file with an
// empty digest.
std::vector<db::InstalledContentFile> list_content_files(const db::ProfileRecord& profile,
                                                         std::string_view kind);

// Renames `file_name` to its disabled form, or back to the enabled form. Never
// replaces a file of the new name.
Status toggle_content_file(const db::ProfileRecord& profile, const std::string& file_name,
                           std::string_view kind);

// Deletes `file_name` from the kind's folder; a name that is not there succeeds.
Status remove_content_file(const db::ProfileRecord& profile, const std::string& file_name,
                           std::string_view kind);

}  // namespace qx::mods
