#pragma once
// The stored profile a launch-side command names, by exact id.

#include <string_view>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::minecraft {

inline constexpr const char* kProfileNotFound = "Profile not found";

// A copy of the first stored profile whose id equals `id` byte for byte, else
// kProfileNotFound. Takes the store's lock only while copying the list.
Result<db::ProfileRecord> stored_profile(const db::AppDb& db, std::string_view id);

}  // namespace qx::minecraft
