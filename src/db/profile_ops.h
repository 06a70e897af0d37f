#pragma once
// The store's profile operations: listing, creating, saving and removing profiles
// and choosing the active one. They reach the game-launch side only through
// `ProfileServices`.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "db/app_db.h"
#include "db/launcher_settings.h"
#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::db {

// What the profile commands need of the launch and content subsystems. An empty
// function is skipped.
struct ProfileServices {
  // Refreshes a profile copy's layout from the HUD file in its game folder.
  std::function<void(ProfileRecord&)> read_back_hud_layout;
  // Writes the profile's layout into its HUD file.
  std::function<Status(const ProfileRecord&)> save_hud_layout;
  // Places the companion mod for a Fabric profile; the outcome is not looked at.
  std::function<void(const ProfileRecord&)> deploy_companion_mod;
  // Starts the optimisation pack deployment as a detached background task.
  std::function<void(ProfileRecord)> start_pack_deployment;
};

// What every profile the launcher creates starts with: the settings' memory and
// Java, the default JVM options, the competitive preset, the default HUD layout,
// a 1280x720 window and no play time. The caller fills in the rest.
ProfileRecord new_profile_defaults(const LauncherSettings& settings);

// {"activeProfileId": id or null, "profiles": [...value forms...]}
nlohmann::json profile_list_value(const AppDb& db, const ProfileServices& services);
// The page's record, stored as sent once what it changes lies within the
// bounds of value_bounds.h (a new profile's values all count as changed),
// judged and written in one store operation. A stored profile keeps its play
// time and last start, which only the launches set. Gives the record as stored.
Result<ProfileRecord> save_profile(const AppDb& db, const ProfileRecord& profile);
// The trimmed name must be a profile name value_bounds.h allows, and the other
// texts within their bounds there.
Result<ProfileRecord> create_profile(const AppDb& db, const std::string& name,
                                     const std::string& mc_version, const std::string& mod_loader,
                                     const std::string& kind, const ProfileServices& services);
// "You must keep at least one profile." when it would take the last one.
Status delete_profile(const AppDb& db, const std::string& id);
// Stores the layout on the current record, then writes the HUD file of the
// profile as it stands (while it is still stored).
// The layout is refused outside the bounds of value_bounds.h unless it is the
// stored one.
Result<ProfileRecord> save_profile_hud(const AppDb& db, const std::string& profile_id,
                                       const nlohmann::json& layout,
                                       const ProfileServices& services);
// Any id within its bound (value_bounds.h), stored unchecked.
Status set_active_profile(const AppDb& db, const std::string& id);

}  // namespace qx::db
