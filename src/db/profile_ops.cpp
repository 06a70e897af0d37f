#include "db/profile_ops.h"

#include <filesystem>

#include "db/find_profile.h"
#include "db/hud_layout.h"
#include "db/kv_keys.h"
#include "db/name_filters.h"
#include "db/profile_update.h"
#include "db/seed.h"
#include "db/value_bounds.h"
#include "platform/text.h"

namespace qx::db {

ProfileRecord new_profile_defaults(const LauncherSettings& settings) {
  ProfileRecord p;
  p.ramMb = settings.defaultRamMb;
  p.javaPath = settings.defaultJavaPath;
  p.jvmArgs = std::string(kDefaultJvmArgs);
  p.optimizationPreset = "competitive";
  p.hudLayout = default_hud_layout();
  p.resolutionWidth = 1280;
  p.resolutionHeight = 720;
  p.fullscreen = false;
  p.playTimeSeconds = 0;
  return p;
}

nlohmann::json profile_list_value(const AppDb& db, const ProfileServices& services) {
  nlohmann::json profiles = nlohmann::json::array();
  for (ProfileRecord& p : list_profiles(db)) {
    // The refreshed layout lives only in this answer; the store keeps its own.
    if (services.read_back_hud_layout) services.read_back_hud_layout(p);
    profiles.push_back(profile_record_to_value(p));
  }
  nlohmann::json out = nlohmann::json::object();
  const auto active = kv_get(db, kv::kActiveProfileId);
  out["activeProfileId"] = active ? nlohmann::json(*active) : nlohmann::json(nullptr);
  out["profiles"] = std::move(profiles);
  return out;
}

Result<ProfileRecord> save_profile(const AppDb& db, const ProfileRecord& profile) {
  QX_TRY(check_storable(profile));
  // Judged and written in one operation: what counts as changed is judged
  // against the record as it stands when it is replaced.
  auto locked = db.lock();
  QX_TRY(check_profile_change(stored_profile(locked.data(), profile.id), profile));
  ProfileRecord* stored = stored_profile(locked.change(), profile.id);
  if (stored == nullptr) {
    locked.change().profiles.push_back(profile);
    QX_TRY(locked.save());
    return profile;
  }
  // The play time and the last start belong to the launches: a copy the page
  // read before a game started or ended must not take them back.
  const std::uint64_t played = stored->playTimeSeconds;
  std::optional<std::string> last_played = stored->lastPlayedAt;
  *stored = profile;
  stored->playTimeSeconds = played;
  stored->lastPlayedAt = std::move(last_played);
  QX_TRY(locked.save());
  return *stored;
}

Result<ProfileRecord> create_profile(const AppDb& db, const std::string& name,
                                     const std::string& mc_version, const std::string& mod_loader,
                                     const std::string& kind, const ProfileServices& services) {
  QX_TRY(check_profile_name(text::trim(name)));
  QX_TRY(check_new_profile_texts(mc_version, mod_loader, kind));
  const LauncherSettings settings = get_settings(db);
  const std::string id = "prof-" + std::to_string(time::unix_millis(db.env().now()));
  const std::string folder = slugify(text::to_lower(name)) + "-" + id.substr(id.size() - 4);

  ProfileRecord p = new_profile_defaults(settings);
  p.id = id;
  p.name = text::trim(name);
  p.kind = kind;
  p.mcVersion = mc_version;
  p.modLoader = mod_loader;
  p.gameDir = text::lossy_utf8(
      (std::filesystem::path(settings.minecraftRootDir) / "profiles" / folder).string());
  p.createdAt = time::rfc3339_utc(db.env().now());

  QX_TRY(upsert_profile(db, p));
  QX_TRY(kv_set(db, kv::kActiveProfileId, id));
  if (mod_loader == "fabric") {
    if (services.deploy_companion_mod) services.deploy_companion_mod(p);
    if (services.start_pack_deployment) services.start_pack_deployment(p);
  }
  return p;
}

Status delete_profile(const AppDb& db, const std::string& id) {
  // Counted under the same lock as the removal: two removals side by side
  // must not take the last two profiles.
  auto locked = db.lock();
  if (locked.data().profiles.size() <= 1) return err("You must keep at least one profile.");
  remove_profile_in(locked.change(), id);
  return locked.save();
}

Result<ProfileRecord> save_profile_hud(const AppDb& db, const std::string& profile_id,
                                       const nlohmann::json& layout,
                                       const ProfileServices& services) {
  // Sent back as stored, it passes whatever it is (value_bounds.h).
  if (layout != QX_TRY(find_profile(db, profile_id)).hudLayout) QX_TRY(check_hud_layout(layout));
  ProfileRecord p =
      QX_TRY(update_profile(db, profile_id, [&](ProfileRecord& r) { r.hudLayout = layout; }));
  if (services.save_hud_layout)
    QX_TRY(with_stored_profile(db, profile_id, services.save_hud_layout));
  return p;
}

Status set_active_profile(const AppDb& db, const std::string& id) {
  QX_TRY(check_page_id("The profile id", id));
  return kv_set(db, kv::kActiveProfileId, id);
}

}  // namespace qx::db
