/*
 * Command bodies for listing, deleting, installing Fabric for and downloading game versions. Each
 * one reads the game root from the stored settings at call time. It hands that root, with a
 * download client made from the engine, to the version code. Nothing here keeps state between
 * calls.
 */
#include "minecraft/versions/version_commands.h"

#include "minecraft/versions/fabric_install.h"
#include "minecraft/versions/game_client.h"
#include "minecraft/versions/version_download.h"
#include "minecraft/versions/version_rules.h"

namespace qx::minecraft {

namespace {
std::filesystem::path game_root(const db::AppDb& db) {
  // Read on every call, so a changed root setting applies to the next command.
  return db::get_settings(db).minecraftRootDir;
}
}  // namespace

Result<std::vector<VersionEntry>> versions_list(http::Engine& engine, const db::AppDb& db,
                                                std::optional<bool> include_snapshots) {
  const auto root = game_root(db);
  // Snapshots are left out unless the caller asks for them.
  return list_versions(*download_client(engine), root, include_snapshots.value_or(false));
}

Status versions_delete_installed(const db::AppDb& db, const std::string& version_id) {
  // Refused before the store is read: nothing outside one version folder is touched.
  if (!is_single_folder_name(version_id)) return err(invalid_version_id_message(version_id));
  // Settings are read only after the id passed the check.
  return delete_installed_version(game_root(db), version_id);
}

Result<nlohmann::ordered_json> versions_install_fabric(
    http::Engine& engine, const db::AppDb& db, const std::string& mc_version,
    const std::optional<std::string>& loader_version) {
  const auto root = game_root(db);
  // customId is the version id the profile was stored under; loaderVersion is the one resolved,
  // given or listed.
  const FabricInstall done =
      QX_TRY(install_fabric_loader(*download_client(engine), root, mc_version, loader_version));
  return nlohmann::ordered_json{{"customId", done.profile_id},
                                {"loaderVersion", done.loader_version}};
}

Result<nlohmann::json> versions_download(GameServices& services, EventSink& app,
                                         const db::AppDb& db, downloads::DownloadTracker& tracker,
                                         const std::string& mc_version,
                                         const std::optional<std::string>& mod_loader) {
  const auto root = game_root(db);
  // The tracker, event sink and Java runtimes are borrowed for the call; the download client is
  // made per command.
  VersionDownloadContext ctx{app, tracker, services.java,
                             DownloadEnv{download_client(services.engine), &services.runtime}};
  // With no loader given, the Fabric loader is installed along with the game; install compares the
  // loader with "fabric" ignoring case.
  return download_game_version(ctx, root, mc_version, mod_loader.value_or("fabric"));
}

}  // namespace qx::minecraft
