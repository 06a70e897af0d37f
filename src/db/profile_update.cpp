/*
 * Reads, changes and hands out stored profiles only while holding the store's lock, and looks each
 * one up again by id each time.
 */
#include "db/profile_update.h"

#include "db/find_profile.h"

namespace qx::db {

Result<ProfileRecord> update_profile(const AppDb& db, std::string_view id,
                                     const std::function<void(ProfileRecord&)>& change) {
  auto locked = db.lock();
  const ProfileRecord* stored = stored_profile(locked.data(), id);
  if (stored == nullptr) return err(kProfileNotFound);
  // The change runs on a copy, so a failed check leaves the stored record untouched.
  ProfileRecord changed = *stored;
  change(changed);
  QX_TRY(check_storable(changed));
  // The profile is looked up again through the writable view. The lock is still held, so it is
  // still there.
  ProfileRecord& kept = *stored_profile(locked.change(), id);
  kept = std::move(changed);
  QX_TRY(locked.save());
  return kept;
}

Status with_stored_profile(const AppDb& db, std::string_view id,
                           const std::function<Status(const ProfileRecord&)>& work) {
  auto locked = db.lock();
  const ProfileRecord* stored = stored_profile(locked.data(), id);
  if (stored == nullptr) return err(kProfileNotFound);
  return work(*stored);
}

PlacementGuard profile_placement_guard(const AppDb& db, std::string id) {
  // The id is moved into the guard, so it outlives the caller's string.
  return [db, id = std::move(id)](const std::function<Status()>& place) {
    return with_stored_profile(db, id, [&](const ProfileRecord&) { return place(); });
  };
}

}  // namespace qx::db
