#include "db/find_profile.h"

namespace qx::db {

Result<ProfileRecord> find_profile(const AppDb& db, std::string_view id) {
  for (ProfileRecord& p : list_profiles(db))
    if (p.id == id) return std::move(p);
  return err(kProfileNotFound);
}

}  // namespace qx::db
