#include "db/play_time.h"

#include <algorithm>
#include <limits>

namespace qx::db {

Status add_play_time(const AppDb& db, const std::string& profile_id, std::uint64_t seconds) {
  auto locked = db.lock();
  auto& profiles = locked.data().profiles;
  const auto it = std::find_if(profiles.begin(), profiles.end(),
                               [&](const ProfileRecord& p) { return p.id == profile_id; });
  if (it == profiles.end() || seconds == 0) return ok();
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - it->playTimeSeconds;
  it->playTimeSeconds += std::min(seconds, room);
  return locked.save();
}

}  // namespace qx::db
