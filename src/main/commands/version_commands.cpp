#include "main/commands/version_commands.h"

#include "minecraft/java/java_runtime_install.h"
#include "minecraft/versions/system_java.h"
#include "minecraft/versions/version_commands.h"

namespace qx::commands {

Result<std::vector<minecraft::VersionEntry>> versions_list(GameNet net, const db::AppDb& db,
                                                           std::optional<bool> include_snapshots) {
  return minecraft::versions_list(*net.engine, db, include_snapshots);
}

Status versions_delete_installed(const db::AppDb& db, const std::string& version_id) {
  return minecraft::versions_delete_installed(db, version_id);
}

Result<nlohmann::ordered_json> versions_install_fabric(GameNet net, const db::AppDb& db,
                                                       const std::string& mc_version,
                                                       std::optional<std::string> loader_version) {
  return minecraft::versions_install_fabric(*net.engine, db, mc_version, loader_version);
}

Result<nlohmann::json> versions_download(GameNet net, App app, const db::AppDb& db,
                                         downloads::DownloadTracker& tracker,
                                         const std::string& mc_version,
                                         std::optional<std::string> mod_loader) {
  minecraft::SystemJavaRuntimes java(*net.runtime, [&](std::uint32_t major) {
    return minecraft::install_java_runtime(*net.engine, app, tracker, major);
  });
  minecraft::GameServices services{*net.engine, *net.runtime, java};
  return minecraft::versions_download(services, app, db, tracker, mc_version, mod_loader);
}

}  // namespace qx::commands
