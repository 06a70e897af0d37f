#pragma once
// A profile's play time: the length of each game session, added when the game
// ends. The count belongs to the store: it grows only here, and a profile saved
// from an older copy keeps the stored count (`save_profile`, `upsert_profile`),
// so neither a session's end nor an edit made while the game ran is lost to
// the other.

#include <cstdint>
#include <string>

#include "db/app_db.h"
#include "platform/result.h"

namespace qx::db {

// Adds `seconds` to the stored profile's play time in one store operation; the
// count stops at its largest value. A profile removed meanwhile gets nothing.
Status add_play_time(const AppDb& db, const std::string& profile_id, std::uint64_t seconds);

}  // namespace qx::db
