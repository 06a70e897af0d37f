#include "db/profile_ops.h"

#include <filesystem>

#include "db/find_profile.h"
#include "db/hud_layout.h"
#include "db/kv_keys.h"
#include "db/name_filters.h"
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
  const Result<ProfileRecord> stored = find_profile(db, profile.id);
  QX_TRY(check_profile_change(stored.ok() ? &*stored : nullptr, profile));
  QX_TRY(upsert_profile(db, profile));
  return profile;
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
  if (list_profiles(db).size() <= 1) return err("You must keep at least one profile.");
  return remove_profile(db, id);
}

Result<ProfileRecord> save_profile_hud(const AppDb& db, const std::string& profile_id,
                                       const nlohmann::json& layout,
                                       const ProfileServices& services) {
  ProfileRecord p = QX_TRY(find_profile(db, profile_id));
  // Sent back as stored, it passes whatever it is (value_bounds.h).
  if (layout != p.hudLayout) QX_TRY(check_hud_layout(layout));
  p.hudLayout = layout;
  QX_TRY(upsert_profile(db, p));
  if (services.save_hud_layout) QX_TRY(services.save_hud_layout(p));
  return p;
}

Status set_active_profile(const AppDb& db, const std::string& id) {
  return kv_set(db, kv::kActiveProfileId, id);
}

}  // namespace qx::db
