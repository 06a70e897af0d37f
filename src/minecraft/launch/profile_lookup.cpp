/*
 * Scans a listed copy of the profiles in order; the first exact match is moved out of that copy.
 */
#include "minecraft/launch/profile_lookup.h"

namespace qx::minecraft {

Result<db::ProfileRecord> stored_profile(const db::AppDb& db, std::string_view id) {
  for (db::ProfileRecord& p : db::list_profiles(db))
    if (p.id == id) return std::move(p);
  return err(kProfileNotFound);
}

}  // namespace qx::minecraft
