#pragma once
// Which of the table's mods a profile has installed, with each one's content
// folder and how many files it holds. Reads the folders anew on every call and
// creates none of them; runs on the main thread.

#include <vector>

#include "db/profile_record.h"
#include "db/result_records.h"

namespace qx::minecraft {

// One record per table row whose keywords occur in an enabled ".jar" name of
// the profile's mods folder, in table order; the mod loader plays no part.
std::vector<db::DetectedImporter> detect_importers(const db::ProfileRecord& profile);

}  // namespace qx::minecraft
