/*
 * Connects the mod commands to the catalogue search, the project install, the optimisation pack
 * and the modpack install. Each install command first takes a hold with begin_work and keeps it in
 * a local until it returns. If the hold is refused, the call ends before any profile lookup or
 * network work. The modpack path installs the files, builds a profile from the result with
 * modpack_profile, stores that profile and then marks it active.
 */
#include "main/commands/mods_commands.h"

#include <algorithm>

#include "db/find_profile.h"
#include "db/profile_ops.h"
#include "mods/search.h"
#include "platform/text.h"
#include "platform/time.h"

namespace qx::commands {

Result<nlohmann::ordered_json> mods_search(http::Engine& engine,
                                           const mods::ModrinthSettings& catalogue,
                                           const std::string& query, const std::string& mc_version,
                                           const std::string& loader,
                                           const std::string& project_type,
                                           std::optional<std::uint32_t> offset) {
  // An absent offset starts at the first hit, offset 0.
  mods::SearchQuery q{query, mc_version, loader, project_type, offset.value_or(0)};
  // A failed search returns its error unchanged; hits are converted one by one, so their order is
  // kept.
  auto hits = QX_TRY(mods::search_projects(engine, q, catalogue));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& hit : hits) out.push_back(db::to_json(hit));
  return out;
}

Result<mods::InstallReport> mods_install(http::Engine& engine, const db::AppDb& db,
                                         const std::string& profile_id, const std::string& slug,
                                         std::optional<std::string> kind,
                                         downloads::WorkInProgress& work) {
  // The hold lives until return; when begin_work refuses, as it does while data is being cleared,
  // nothing is looked up or installed.
  const auto held = QX_TRY(work.begin_work());
  const std::string k = kind.value_or("mod");
  // An unknown profile id ends the call with the lookup's error before any download.
  const db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  return mods::install_modrinth_project(engine, profile, slug, k);
}

Result<mods::InstallReport> mods_deploy_quarrix_pack(http::Engine& engine, const db::AppDb& db,
                                                     const std::string& profile_id,
                                                     downloads::WorkInProgress& work) {
  const auto held = QX_TRY(work.begin_work());
  const db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  // The true flag selects the forced deployment, whereas deploy_pack_task passes false for the
  // background one.
  return mods::deploy_optimization_pack(engine, profile, true);
}

db::ProfileRecord modpack_profile(const mods::ModpackInstall& pack,
                                  const db::LauncherSettings& settings, std::int64_t id_ms) {
  // A modpack wants more memory than a plain profile, and the balanced preset.
  db::ProfileRecord p = db::new_profile_defaults(settings);
  // The id comes from the millisecond value passed in, so id_ms 42 gives "pack-42".
  p.id = "pack-" + std::to_string(id_ms);
  p.name = pack.name;
  p.kind = "modded";
  p.mcVersion = pack.mcVersion;
  p.modLoader = "fabric";
  // Never below 3072 MB: a default of 2048 gives 3072, while a default of 4096 stays 4096.
  p.ramMb = std::max<std::uint32_t>(settings.defaultRamMb, 3072);
  p.optimizationPreset = "balanced";
  // The folder path is stored as text converted from the platform's native path form.
  p.gameDir = text::lossy_utf8(pack.gameDir.native());
  p.createdAt = time::now_rfc3339();
  return p;
}

Result<nlohmann::ordered_json> mods_install_modpack(http::Engine& engine, const db::AppDb& db,
                                                    const std::string& slug,
                                                    const std::string& title,
                                                    downloads::WorkInProgress& work) {
  const auto held = QX_TRY(work.begin_work());
  // Passes default ModpackOptions; callers that need other install settings call
  // install_modpack_profile directly.
  return install_modpack_profile(engine, db, slug, title, {});
}

Result<nlohmann::ordered_json> install_modpack_profile(http::Engine& engine, const db::AppDb& db,
                                                       const std::string& slug,
                                                       const std::string& title,
                                                       const mods::ModpackOptions& options) {
  const db::LauncherSettings settings = db::get_settings(db);
  // Files go under the settings' minecraftRootDir, and a failed install returns before any profile
  // is written.
  auto pack =
      QX_TRY(mods::install_modpack(engine, settings.minecraftRootDir, slug, title, options));
  const db::ProfileRecord profile = modpack_profile(pack, settings, time::now_unix_millis());
  // The profile is stored before the active id is written, so the active key never names an
  // unstored profile from this call.
  QX_TRY(db::upsert_profile(db, profile));
  QX_TRY(db::kv_set(db, "active_profile_id", profile.id));
  nlohmann::ordered_json out;
  out["modsInstalled"] = pack.modsInstalled;
  out["overridesExtracted"] = pack.overridesExtracted;
  out["profile"] = db::profile_record_to_json(profile);
  return out;
}

}  // namespace qx::commands
