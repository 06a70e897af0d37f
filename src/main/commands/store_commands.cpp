/*
 * Connects the account, profile and settings commands to the db command functions, supplying
 * ProfileServices with the hooks for the HUD file and the companion mod. profiles_create here
 * leaves pack deployment empty. settings_clear_data takes no WorkInProgress hold and passes only a
 * live reader of the launcher state to the db layer.
 */
#include "main/commands/store_commands.h"

#include "db/kv_keys.h"
#include "db/launcher_settings.h"
#include "db/settings_commands.h"
#include "minecraft/launch/companion_mod.h"
#include "minecraft/launch/hud_config.h"

namespace qx::commands {

const db::ProfileServices& profile_services() {
  // Built on first use and shared by profiles_list, profiles_create and profiles_save_hud.
  static const db::ProfileServices services{
      .read_back_hud_layout = minecraft::read_back_hud_layout,
      .save_hud_layout = minecraft::save_hud_layout,
      .deploy_companion_mod =
          [](const db::ProfileRecord& p) { (void)minecraft::deploy_companion_mod(p); },
      .start_pack_deployment = {},
  };
  return services;
}

Status accounts_set_active(const db::AppDb& db, std::string id) {
  // Stored as given: nothing checks that such an account exists.
  return db::kv_set(db, db::kv::kActiveAccountId, id);
}

nlohmann::json profiles_list(const db::AppDb& db) {
  return db::profiles_list(db, profile_services());
}

Result<nlohmann::ordered_json> profiles_create(const db::AppDb& db, std::string name,
                                               std::string mc_version, std::string mod_loader,
                                               std::string kind) {
  auto profile =
      QX_TRY(db::profiles_create(db, name, mc_version, mod_loader, kind, profile_services()));
  // The returned JSON is built from the record that the db layer created, not from the arguments.
  return db::profile_record_to_json(profile);
}

Status profiles_remove(const db::AppDb& db, std::string id) {
  return db::profiles_remove(db, id);
}

Result<nlohmann::ordered_json> profiles_save(const db::AppDb& db, db::ProfileRecord profile) {
  auto saved = QX_TRY(db::profiles_save(db, profile));
  // The record that the db layer saved is returned, so any changes it made on saving show in the
  // reply.
  return db::profile_record_to_json(saved);
}

Result<nlohmann::ordered_json> profiles_save_hud(const db::AppDb& db, std::string profile_id,
                                                 nlohmann::json layout) {
  auto saved = QX_TRY(db::profiles_save_hud(db, profile_id, layout, profile_services()));
  return db::profile_record_to_json(saved);
}

Status profiles_set_active(const db::AppDb& db, std::string id) {
  return db::profiles_set_active(db, id);
}

nlohmann::ordered_json settings_get(const db::AppDb& db) {
  return db::launcher_settings_to_json(db::settings_get(db));
}

Result<nlohmann::ordered_json> settings_save(const db::AppDb& db, nlohmann::json patch) {
  // The merged settings are returned, not the patch, so fields the patch left out still appear.
  auto saved = QX_TRY(db::settings_save(db, patch));
  return db::launcher_settings_to_json(saved);
}

Status settings_clear_data(const db::AppDb& db, const minecraft::LauncherState& launcher,
                           bool delete_game_files) {
  // The db layer calls the lambda to read the launcher state at the moment it checks.
  return db::settings_clear_data(
      db, [&launcher] { return launcher.status().state; }, delete_game_files);
}

}  // namespace qx::commands
