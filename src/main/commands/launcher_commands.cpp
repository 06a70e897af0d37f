/*
 * Forwards status, logs and stop to the launcher state. For play, it assembles the services a
 * launch needs and hands them to minecraft::launcher_play.
 */
#include "main/commands/launcher_commands.h"

#include "downloads/game_client.h"
#include "minecraft/java/java_runtime_install.h"
#include "minecraft/launch/launch_game.h"
#include "minecraft/versions/system_java.h"
#include "mods/launch_pack.h"

namespace qx::commands {

minecraft::LauncherStatus launcher_status(const minecraft::LauncherState& launcher) {
  return minecraft::launcher_status(launcher);
}

minecraft::LogSnapshot launcher_logs(const minecraft::LauncherState& launcher) {
  return minecraft::launcher_logs(launcher);
}

void launcher_stop(minecraft::LauncherState& launcher) {
  minecraft::launcher_stop(launcher);
}

Status launcher_play(http::Engine& engine, Runtime& runtime, const SiteConfig& site,
                     auth::MsTokenStore& tokens, minecraft::JavaProbeMemo& java_probes, App app,
                     const db::AppDb& db, std::shared_ptr<minecraft::LauncherState> launcher,
                     downloads::DownloadTracker& tracker, const std::string& profile_id,
                     std::optional<std::string> server_address) {
  // Java lookup shares the probe memo with services.probe. It installs a missing major through the
  // same engine, App and tracker that the launch uses.
  minecraft::SystemJavaRuntimes java(
      runtime,
      [&](std::uint32_t major) {
        return minecraft::install_java_runtime(engine, app, tracker, major);
      },
      &java_probes);
  // Every pointer and reference capture in services points at this frame's arguments or at the
  // local java, so they stay valid only while the call below runs.
  minecraft::LaunchServices services;
  services.engine = &engine;
  services.runtime = &runtime;
  services.site = site;
  services.db = &db;
  services.tokens = &tokens;
  services.game_http = downloads::download_client(engine);
  services.java = &java;
  services.probe = [&java_probes](const std::string& path) { return java_probes.probe(path); };
  services.deploy_pack = [&engine](const db::ProfileRecord& profile,
                                   const db::PlacementGuard& placement) {
    return mods::deploy_pack_for_launch(engine, profile, placement);
  };
  // The shared launcher state is moved in, passing this frame's share of ownership on.
  return minecraft::launcher_play(app, std::move(launcher), profile_id, std::move(server_address),
                                  services);
}

}  // namespace qx::commands
