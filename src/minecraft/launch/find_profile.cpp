/*
 * Searches the listed profiles in order for an exact id match, moving the match out or failing
 * with `kProfileNotFound`.
 */
#include "minecraft/launch/find_profile.h"

namespace qx::minecraft {

Result<db::ProfileRecord> find_profile(const db::AppDb& db, std::string_view profile_id) {
  for (db::ProfileRecord& profile : db::list_profiles(db))
    if (profile.id == profile_id) return std::move(profile);
  return err(kProfileNotFound);
}

}  // namespace qx::minecraft
