#pragma once
// The stored profile a command names, by exact id: the one lookup every
// profile-taking command shares, so that an unknown id reads the same
// everywhere.

#include <string_view>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::db {

inline constexpr const char* kProfileNotFound = "Profile not found";

// A copy of the first stored profile whose id equals `id` byte for byte, else
// kProfileNotFound. Takes the store's lock only while copying it.
Result<ProfileRecord> find_profile(const AppDb& db, std::string_view id);

}  // namespace qx::db
