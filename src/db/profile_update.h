#pragma once
// Changing a stored profile after work that took a while (a preset's files, a
// launch's start, downloads): on the record as it stands at the end, never on
// a copy read before the work, and never on a profile removed meanwhile.
//
//   auto p = db::update_profile(db, id, [&](db::ProfileRecord& r) { r.ramMb = 4096; });
//   QX_TRY(db::with_stored_profile(db, id, [&](const db::ProfileRecord& r) {
//     return write_file(r.gameDir ...);   // short file work, under the store's lock
//   }));
//
// Both hold the store's lock while they run: what they are given must not wait
// on the network, emit, or take another lock.

#include <functional>
#include <string>
#include <string_view>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::db {

// Changes the fields `change` sets on the stored profile with this id and
// saves; the other fields stay as they are stored. Gives the record as stored
// then. Fails with kProfileNotFound when no such profile is stored (nothing is
// added), with check_storable's sentence (nothing changed) or with the store's.
Result<ProfileRecord> update_profile(const AppDb& db, std::string_view id,
                                     const std::function<void(ProfileRecord&)>& change);

// Runs `work` on the stored profile's current record while no one can remove
// it: files written for a profile never land in its folder once it is gone.
// Fails with kProfileNotFound, without running `work`, when it is not stored.
Status with_stored_profile(const AppDb& db, std::string_view id,
                           const std::function<Status(const ProfileRecord&)>& work);

// Wraps a file's final placement (the rename into the profile's folder) in
// with_stored_profile, for download and install code that knows no store.
using PlacementGuard = std::function<Status(const std::function<Status()>& place)>;
PlacementGuard profile_placement_guard(const AppDb& db, std::string id);

}  // namespace qx::db
