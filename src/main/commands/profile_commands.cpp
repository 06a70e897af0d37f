/*
 * Connects the profile commands to the db profile operations, supplying a ProfileServices table
 * that links them to the HUD file and the companion mod. The shared static table leaves pack
 * deployment empty. profiles_create copies the table and fills that slot with a closure that calls
 * deploy_pack_task. That task takes a work hold and runs the pack install on the runtime's
 * blocking pool.
 */
#include "main/commands/profile_commands.h"

#include "db/profile_update.h"
#include "main/profile_import/profile_import.h"
#include "minecraft/tuning/companion_mod.h"
#include "minecraft/tuning/hud_config.h"
#include "mods/optimization_pack.h"

namespace qx::commands {

const db::ProfileServices& profile_services() {
  // Built once, on the first call, and then shared; initialising a function-local static is
  // thread-safe since C++11.
  static const db::ProfileServices services{
      .read_back_hud_layout = minecraft::read_back_hud_layout,
      .save_hud_layout = minecraft::save_hud_layout,
      .deploy_companion_mod =
          [](const db::ProfileRecord& p) { (void)minecraft::deploy_companion_mod(p); },
      .start_pack_deployment = {},
  };
  return services;
}

nlohmann::json profiles_list(const db::AppDb& db) {
  return db::profile_list_value(db, profile_services());
}

void deploy_pack_task(std::shared_ptr<http::Engine> engine, Runtime& runtime,
                      downloads::WorkInProgress& work, const db::AppDb& db,
                      db::ProfileRecord profile) {
  // A refused hold, as during data clearing, drops the deployment without any error reaching the
  // caller.
  auto held = work.begin_work();
  if (!held.ok()) return;
  // The job must be copyable: it shares the one hold.
  auto hold = std::make_shared<downloads::WorkInProgress::Hold>(std::move(*held));
  mods::PackOptions options;
  // A profile removed while its pack arrives gets nothing more in its folder.
  options.install.placement = db::profile_placement_guard(db, profile.id);
  // The installs wait on the network: the blocking pool keeps the task pool free.
  runtime.spawn_blocking([engine = std::move(engine), profile = std::move(profile), hold,
                          options = std::move(options)] {
    (void)mods::deploy_optimization_pack(*engine, profile, false, options);
  });
}

Result<nlohmann::ordered_json> profiles_create(const db::AppDb& db, std::string name,
                                               std::string mc_version, std::string mod_loader,
                                               std::string kind,
                                               std::shared_ptr<http::Engine> engine,
                                               std::shared_ptr<Runtime> runtime,
                                               downloads::WorkInProgress& work) {
  db::ProfileServices services = profile_services();
  // The closure refers to work and db by reference, so it must not be kept or called after this
  // call returns.
  services.start_pack_deployment = [engine, runtime, &work, &db](db::ProfileRecord p) {
    deploy_pack_task(engine, *runtime, work, db, std::move(p));
  };
  // A failed create returns its error, and the profile is then not converted to JSON.
  auto profile = QX_TRY(db::create_profile(db, name, mc_version, mod_loader, kind, services));
  return db::profile_record_to_json(profile);
}

Result<nlohmann::ordered_json> profiles_import_zip(
    const db::AppDb& db, const std::string& path,
    const std::optional<std::vector<std::uint8_t>>& bytes) {
  return profile_import::import_archive(db, path, bytes);
}

Status profiles_remove(const db::AppDb& db, const std::string& id) {
  return db::delete_profile(db, id);
}

Result<nlohmann::ordered_json> profiles_save(const db::AppDb& db,
                                             const db::ProfileRecord& profile) {
  auto saved = QX_TRY(db::save_profile(db, profile));
  return db::profile_record_to_json(saved);
}

Result<nlohmann::ordered_json> profiles_save_hud(const db::AppDb& db, const std::string& profile_id,
                                                 const nlohmann::json& layout) {
  auto saved = QX_TRY(db::save_profile_hud(db, profile_id, layout, profile_services()));
  return db::profile_record_to_json(saved);
}

Status profiles_set_active(const db::AppDb& db, const std::string& id) {
  return db::set_active_profile(db, id);
}

}  // namespace qx::commands
