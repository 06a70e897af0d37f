#pragma once
// The values one launch carries from step to step. `launch_game` owns one per
// launch and drops it when the game has started or a step has failed; nothing
// of it outlives the launch except what the start stage hands to the game's
// reader and watcher threads.
//
// Who fills what: the command fills the first six fields and `profile_folder`;
// folder creation `game_dir`; the Java choice `required_major` and
// `java_path`; the game-file steps the HTTP client, folders, main class, class
// path and asset index; the credentials step `access_token` and `user_type`.
// The start stage (`start_game`, game_start.h) reads them all and writes none.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/account_record.h"
#include "db/profile_record.h"
#include "db/profile_update.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/http/http.h"
#include "platform/shell/app.h"

namespace qx::minecraft {

struct LaunchContext {
  LaunchContext(App app_handle, std::shared_ptr<LauncherState> launcher_state)
      : app(std::move(app_handle)), launcher(std::move(launcher_state)) {}

  // Events, the shell (auto-close) and the shared states looked up during the
  // launch (the store, the download tracker, the presence).
  App app;
  std::shared_ptr<LauncherState> launcher;
  // The game root, `minecraftRootDir` as stored when the command ran.
  std::filesystem::path root_dir;
  // The profile as found, `lastPlayedAt` already stamped.
  db::ProfileRecord profile;
  // The active account as stored when the command ran; never refreshed.
  db::AccountRecord account;
  // The server to join at start, as given (neither checked nor trimmed).
  std::optional<std::string> server_address;
  // Runs a step's short file work in the profile's folder while the profile
  // is stored (db::profile_placement_guard): once it was removed, the work
  // does not run and the launch ends with "Profile not found". Empty: it runs.
  db::PlacementGuard profile_folder;

  Status in_profile_folder(const std::function<Status()>& work) const {
    return profile_folder ? profile_folder(work) : work();
  }

  // `profile.gameDir` as a path.
  std::filesystem::path game_dir;
  // 21 or 25, from the profile's game version.
  std::uint32_t required_major = 0;
  // The Java executable to start.
  std::string java_path;

  // The game-file download client and the folders of the game's files.
  std::shared_ptr<http::Client> http_client;
  std::filesystem::path version_dir;    // <root>/versions/<mcVersion>
  std::filesystem::path libraries_dir;  // <root>/libraries
  std::filesystem::path natives_dir;    // <root>/versions/<mcVersion>/natives
  std::filesystem::path assets_dir;     // <root>/assets
  std::string main_class;
  // Library jars in order, the client jar last.
  std::vector<std::string> classpath;
  // The version's asset index id, "legacy" when it names none.
  std::string asset_index_id;

  // "0" for offline accounts. A secret: never logged, and kept off the game's
  // visible command line where the runtime allows it.
  std::string access_token;
  // "legacy" or "msa".
  std::string user_type;
};

}  // namespace qx::minecraft
