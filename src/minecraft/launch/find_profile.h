#pragma once
// The profile a command names, looked up afresh in the store for each call.

#include <string_view>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::minecraft {

inline constexpr const char* kProfileNotFound = "Profile not found";

// The first profile in store order whose id equals `profile_id` byte for byte;
// the store is locked only while its profiles are copied.
Result<db::ProfileRecord> find_profile(const db::AppDb& db, std::string_view profile_id);

}  // namespace qx::minecraft
