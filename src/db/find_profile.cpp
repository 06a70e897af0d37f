/*
 * Looks up a profile by exact id under the store's lock and returns a copy or kProfileNotFound.
 */
#include "db/find_profile.h"

namespace qx::db {

Result<ProfileRecord> find_profile(const AppDb& db, std::string_view id) {
  auto locked = db.lock();
  if (const ProfileRecord* stored = stored_profile(locked.data(), id)) return *stored;
  return err(kProfileNotFound);
}

}  // namespace qx::db
