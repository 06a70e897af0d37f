/*
 * Implements the game-version commands by reading the game folder from the stored settings and
 * passing it, with the download client built from the HTTP engine, to the version code. The
 * install and download commands first call begin_work and stop with its error if that fails. The
 * download also builds a Java runtime source that installs a runtime of a requested major version
 * on demand.
 */
#include "main/commands/version_commands.h"

#include <filesystem>

#include "downloads/game_client.h"
#include "minecraft/java/java_runtime_install.h"
#include "minecraft/versions/fabric_install.h"
#include "minecraft/versions/system_java.h"
#include "minecraft/versions/version_download.h"
#include "minecraft/versions/version_rules.h"

namespace qx::commands {

namespace {
// Read from the settings on every call, so a changed root folder applies to the next command.
std::filesystem::path game_root(const db::AppDb& db) {
  return db::get_settings(db).minecraftRootDir;
}
}  // namespace

Result<std::vector<minecraft::VersionEntry>> versions_list(http::Engine& engine,
                                                           const db::AppDb& db,
                                                           std::optional<bool> include_snapshots) {
  // An absent include_snapshots flag counts as false.
  return minecraft::list_versions(*downloads::download_client(engine), game_root(db),
                                  include_snapshots.value_or(false));
}

Status versions_delete_installed(const db::AppDb& db, const std::string& version_id) {
  // Refused before the store is read: nothing outside one version folder is touched.
  if (!minecraft::is_single_folder_name(version_id))
    return err(minecraft::invalid_version_id_message(version_id));
  return minecraft::delete_installed_version(game_root(db), version_id);
}

Result<nlohmann::ordered_json> versions_install_fabric(
    http::Engine& engine, const db::AppDb& db, const std::string& mc_version,
    const std::optional<std::string>& loader_version, downloads::WorkInProgress& work) {
  // The value from begin_work sits in a named local so it lives until the function returns; if
  // begin_work fails, QX_TRY returns its error before any download starts.
  const auto held = QX_TRY(work.begin_work());
  const minecraft::FabricInstall done = QX_TRY(minecraft::install_fabric_loader(
      *downloads::download_client(engine), game_root(db), mc_version, loader_version));
  return nlohmann::ordered_json{{"customId", done.profile_id},
                                {"loaderVersion", done.loader_version}};
}

Result<nlohmann::json> versions_download(http::Engine& engine, Runtime& runtime, App app,
                                         const db::AppDb& db, downloads::DownloadTracker& tracker,
                                         const std::string& mc_version,
                                         const std::optional<std::string>& mod_loader,
                                         downloads::WorkInProgress& work) {
  const auto held = QX_TRY(work.begin_work());
  // The installer lambda captures engine, app and tracker by reference, so neither java nor ctx
  // may be kept past this function.
  minecraft::SystemJavaRuntimes java(runtime, [&](std::uint32_t major) {
    return minecraft::install_java_runtime(engine, app, tracker, major);
  });
  minecraft::VersionDownloadContext ctx{
      app, tracker, java, downloads::DownloadEnv{downloads::download_client(engine), &runtime}};
  return minecraft::download_game_version(ctx, game_root(db), mc_version,
                                          mod_loader.value_or("fabric"));
}

}  // namespace qx::commands
