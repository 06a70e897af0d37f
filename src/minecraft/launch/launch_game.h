#pragma once
// One game launch, from the folders to the running game: the steps run in a
// fixed order on one `LaunchContext`, and the first failure ends the launch with
// its sentence. Blocking: call it from a task, never from the blocking pool.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/ms_tokens.h"
#include "db/app_db.h"
#include "db/profile_update.h"
#include "downloads/download_tracker.h"
#include "minecraft/java/java_install.h"
#include "minecraft/launch/game_start.h"
#include "minecraft/launch/launch_context.h"
#include "minecraft/versions/java_choice.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace qx::minecraft {

// What the optimisation pack reports back to a launch.
struct PackReport {
  std::vector<std::string> installed;
  std::vector<std::string> skipped;
};
// `placement` wraps every file the pack puts in the profile's folder (see
// mods::InstallOptions::placement).
using PackDeployer = std::function<PackReport(const db::ProfileRecord& profile,
                                              const db::PlacementGuard& placement)>;

struct LaunchServices {
  // The token refresh, the sign-in chain and the start stage's feed request.
  http::Engine* engine = nullptr;
  Runtime* runtime = nullptr;
  SiteConfig site;
  const db::AppDb* db = nullptr;
  auth::MsTokenStore* tokens = nullptr;
  // The game-file client of the launch (version, libraries, loader, assets).
  std::shared_ptr<http::Client> game_http;
  // Detection and automatic install of runtimes.
  JavaRuntimes* java = nullptr;
  // Asks a runtime which release it is, for the choice and the start;
  // `probe_java` when empty. The launcher's remembers earlier answers.
  JavaProbe probe;
  // The optimisation pack; an empty report while none is wired.
  PackDeployer deploy_pack;
  // Machine answers for the start stage; read from the machine when empty.
  std::function<MachineFacts(const LaunchContext&)> machine_facts;
};

// The whole pipeline. A failure after the first status leaves the launcher
// idle with the failure's sentence, so the page is not left busy. Its files go
// into the profile's folder only while the profile is stored in
// `services.db`: once it was removed the launch ends with "Profile not found".
Status launch_game(App app, std::shared_ptr<LauncherState> launcher,
                   const std::filesystem::path& root_dir, db::ProfileRecord profile,
                   db::AccountRecord account, std::optional<std::string> server_address,
                   const LaunchServices& services);

// The command's own steps: the profile and the active account from the store,
// the last-played stamp (kept whatever happens later), then the launch. A
// server address past its bound (db/value_bounds.h) is refused first.
Status launcher_play(App app, std::shared_ptr<LauncherState> launcher,
                     const std::string& profile_id, std::optional<std::string> server_address,
                     const LaunchServices& services);

// Sets `required_major` and `java_path`.
Status choose_java_runtime(LaunchContext& ctx, const LaunchServices& services);
// Sets `access_token` and `user_type`; refreshes an expiring Microsoft token.
Status resolve_launch_credentials(LaunchContext& ctx, const LaunchServices& services);

// Class-path bookkeeping: one entry per library key, a later path taking the
// earlier one's place.
struct LibraryOrder {
  std::map<std::string, std::string> paths;
  std::vector<std::string> order;
};
// group:artifact[:classifier] without the version; the relative path when the
// name has fewer than two parts.
std::string library_key(const std::optional<std::string>& name, const std::string& relative_path);
void insert_library_unique(LibraryOrder& libs, const std::string& key, std::string path);

// A whole status of this launch: its profile and server address, no process fields.
void report_launch_status(LaunchContext& ctx, std::string state, std::string message,
                          std::uint8_t progress);

// The game's files on disk (version file, client jar, libraries, loader, assets)
// and their places in the context. `pack_step` runs between the client jar and
// the libraries; its failure ends the launch.
Status prepare_game_files(LaunchContext& ctx, const LaunchServices& services,
                          const std::function<Status()>& pack_step);
// For Fabric profiles, between the client jar and the libraries: the
// optimisation pack, the companion mod and the performance marker. Fails only
// once the profile was removed.
Status fabric_additions(LaunchContext& ctx, const LaunchServices& services);

}  // namespace qx::minecraft
