/*
 * Adds finished play time to a stored profile under the store's lock, saturating at the maximum
 * rather than wrapping.
 */
#include "db/play_time.h"

#include <algorithm>
#include <limits>

namespace qx::db {

Status add_play_time(const AppDb& db, const std::string& profile_id, std::uint64_t seconds) {
  auto locked = db.lock();
  // An unknown profile or zero seconds returns ok without calling change(), so nothing is saved.
  if (!stored_profile(locked.data(), profile_id) || seconds == 0) return ok();
  ProfileRecord* profile = stored_profile(locked.change(), profile_id);
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - profile->playTimeSeconds;
  profile->playTimeSeconds += std::min(seconds, room);
  return locked.save();
}

}  // namespace qx::db
