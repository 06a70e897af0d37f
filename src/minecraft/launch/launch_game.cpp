/*
 * Runs one game launch from the play command to the start stage. launcher_play checks the server
 * address, reads the profile, the active account and the game root from the store, stamps
 * lastPlayedAt, and hands over to launch_game, which builds the LaunchContext and runs
 * launch_steps: profile folder and files, the "preparing" status, the Java choice, the game files
 * with the Fabric additions, the credentials, then start_game. Each step fills context fields that
 * later steps read. A failure after the first status replaces the launcher status with a default
 * one carrying the failure message.
 */
#include "minecraft/launch/launch_game.h"

#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <optional>

#include "auth/refresh_for_launch.h"
#include "db/find_profile.h"
#include "db/kv_keys.h"
#include "db/profile_update.h"
#include "db/value_bounds.h"
#include "minecraft/checks/loader_support.h"
#include "minecraft/java/java_probe.h"
#include "minecraft/tuning/companion_mod.h"
#include "minecraft/tuning/hud_config.h"
#include "minecraft/tuning/options_presets.h"
#include "minecraft/tuning/perf_mod_configs.h"
#include "minecraft/versions/version_rules.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/time.h"

namespace qx::minecraft {

namespace {

void report(LaunchContext& ctx, std::string state, std::string message, std::uint8_t progress) {
  report_launch_status(ctx, std::move(state), std::move(message), progress);
}

void log(LaunchContext& ctx, std::string_view line) {
  push_launcher_log(*ctx.launcher, ctx.app, line);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // Joins as "a, b, c"; an empty list gives an empty string.
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// The pack's note for a file it found in place ("NAME already present").
constexpr std::string_view kAlreadyPresent = " already present";

// The pack's notes: one line for the files already in place (a deploy on a
// profile that has the pack names nearly every file), the others one by one.
void log_pack_notes(LaunchContext& ctx, const std::vector<std::string>& notes) {
  std::vector<std::string> present;
  for (const auto& note : notes) {
    if (text::ends_with(note, kAlreadyPresent))
      present.push_back(note.substr(0, note.size() - kAlreadyPresent.size()));
    else
      log(ctx, "[Quarrix] Pack note: " + note);
  }
  // One line such as "2 file(s) already present: a.jar, b.jar".
  if (!present.empty())
    log(ctx, "[Quarrix] Pack note: " + std::to_string(present.size()) +
                 " file(s) already present: " + joined(present));
}

// The profile's own files before anything is downloaded: the HUD file must
// exist; the options file is tuned as far as it can be.
Status profile_files(LaunchContext& ctx) {
  // Only a HUD failure fails the launch; the options steps report nothing back.
  QX_TRY(ensure_hud_config(ctx.profile));
  if (fs::exists(ctx.game_dir / "options.txt")) {
    apply_forced_options(ctx.game_dir, ctx.profile.optimizationPreset);
    write_performance_mod_configs(ctx.profile, ctx.profile.optimizationPreset);
  } else {
    (void)write_options_preset(ctx.profile, ctx.profile.optimizationPreset);
  }
  return {};
}

std::optional<JavaInstall> probe_on_blocking_pool(const LaunchServices& s,
                                                  const std::string& path) {
  auto task = std::make_shared<std::packaged_task<std::optional<JavaInstall>()>>(
      [&s, path] { return probe_java_with(s.probe, path); });
  auto answer = task->get_future();
  asio::post(s.runtime->blocking(), [task] { (*task)(); });
  try {
    // An exception thrown by the probe is stored in the future and rethrown here.
    return answer.get();
  } catch (const std::exception&) {
    return std::nullopt;  // a failed probe task counts as no runtime
  }
}

Status launch_steps(LaunchContext& ctx, const LaunchServices& s, bool& reported) {
  ctx.launcher->clear_stop_request();
  QX_TRY(fs::create_dirs(ctx.root_dir));
  ctx.game_dir = ctx.profile.gameDir;
  // When the profile has been removed, the work does not run and this status carries the failure.
  const Status files = ctx.in_profile_folder([&]() -> Status {
    QX_TRY(fs::create_dirs(ctx.game_dir));
    return profile_files(ctx);
  });
  QX_TRY(files);

  report(ctx, "preparing",
         "Preparing Minecraft " + ctx.profile.mcVersion + " (" + ctx.profile.modLoader + ")...", 5);
  // Set only once the page has been told something; launch_game resets the status to idle only
  // then, so an earlier failure, such as creating the root folder, leaves the status as it was.
  reported = true;
  // An unsupported loader is only logged; the launch goes on without it.
  if (const auto loader = unsupported_loader(ctx.profile))
    log(ctx, "[Quarrix] " + *loader + " is not supported: starting Minecraft " +
                 ctx.profile.mcVersion + " without it; mods made for " + *loader +
                 " will not load.");
  QX_TRY(choose_java_runtime(ctx, s));
  // The pack step runs inside prepare_game_files after the client jar and before the libraries.
  QX_TRY(prepare_game_files(ctx, s, [&] { return fabric_additions(ctx, s); }));
  QX_TRY(resolve_launch_credentials(ctx, s));
  GameStartServices start;
  start.engine = s.engine;
  start.site = s.site;
  start.machine_facts = s.machine_facts;
  start.probe = s.probe;
  return start_game(ctx, start);
}

}  // namespace

void report_launch_status(LaunchContext& ctx, std::string state, std::string message,
                          std::uint8_t progress) {
  LauncherStatus status;
  status.state = std::move(state);
  status.profile_id = ctx.profile.id;
  status.message = std::move(message);
  status.progress = progress;
  status.server_address = ctx.server_address;
  set_launcher_status(*ctx.launcher, ctx.app, std::move(status));
}

Status choose_java_runtime(LaunchContext& ctx, const LaunchServices& s) {
  const std::uint32_t r = required_java_major(ctx.profile.mcVersion);
  ctx.required_major = r;
  const std::string rs = std::to_string(r);
  // A profile Java is used when its probe finds a major at least the required one. With 21
  // required and Java 17 found, the mismatch is logged and detection follows; a probe that finds
  // nothing falls through silently.
  if (ctx.profile.javaPath) {
    if (auto found = probe_on_blocking_pool(s, *ctx.profile.javaPath)) {
      if (found->major >= r) {
        ctx.java_path = found->path;
        return {};
      }
      log(ctx, "Selected Java " + std::to_string(found->major) + " is too old for Minecraft " +
                   ctx.profile.mcVersion + " (requires Java " + rs +
                   "). Switching/installing Java " + rs + " automatically...");
    }
  }
  // A detection failure ends the launch; a detection that finds no fitting runtime leads to an
  // install.
  const auto detected = QX_TRY(s.java->detect());
  if (auto chosen = choose_java(detected, r)) {
    ctx.java_path = chosen->path;
    return {};
  }
  report(ctx, "downloading", "Downloading Java " + rs + " runtime automatically...", 8);
  log(ctx,
      "[Quarrix] No Java " + rs + " runtime found; downloading and installing it automatically...");
  ctx.java_path = QX_TRY(s.java->install(r));
  log(ctx, "Installed Java " + rs + " automatically.");
  return {};
}

Status resolve_launch_credentials(LaunchContext& ctx, const LaunchServices& s) {
  // Every account type other than "microsoft" launches offline with the token "0".
  if (ctx.account.type != "microsoft") {
    ctx.access_token = "0";
    ctx.user_type = "legacy";
    return {};
  }
  // A failed refresh ends the launch before the game starts.
  ctx.access_token = QX_TRY(auth::refresh_for_launch(*s.engine, *s.db, *s.tokens, ctx.account.id));
  log(ctx, "[Quarrix] Microsoft session verified for online play.");
  ctx.user_type = "msa";
  return {};
}

Status fabric_additions(LaunchContext& ctx, const LaunchServices& s) {
  // The loader name is compared ignoring ASCII case; any other loader gets nothing from this step.
  if (!text::equals_ignore_ascii_case(ctx.profile.modLoader, "fabric")) return ok();
  const std::string& mc = ctx.profile.mcVersion;
  // The pack is deployed only when the marker file is absent; without a deploy function the report
  // is empty and nothing is logged.
  if (!fs::exists(ctx.game_dir / ".quarrix-pack-v1")) {
    report(ctx, "downloading", "Installing Quarrix " + mc + " optimization mods...", 16);
    const PackReport pack =
        s.deploy_pack ? s.deploy_pack(ctx.profile, ctx.profile_folder) : PackReport{};
    if (!pack.installed.empty())
      log(ctx, "[Quarrix] Installed " + std::to_string(pack.installed.size()) + " default " + mc +
                   " optimization mod(s): " + joined(pack.installed));
    log_pack_notes(ctx, pack.skipped);
  }
  std::optional<std::string> companion;
  QX_TRY(ctx.in_profile_folder([&] {
    companion = deploy_companion_mod(ctx.profile);
    const auto marker = ctx.game_dir / ".quarrix-fps-v2";
    std::error_code ec;
    (void)std::filesystem::symlink_status(marker, ec);
    // Any error from symlink_status, such as a missing marker, writes the mod configs and creates
    // the marker; a failed marker write means they are written again on the next launch.
    if (ec) {
      write_performance_mod_configs(ctx.profile, ctx.profile.optimizationPreset);
      (void)fs::write_file_atomic(marker, "v2");
    }
    return ok();
  }));
  if (companion) log(ctx, "[Quarrix] Ready built-in core mod: " + *companion);
  return ok();
}

Status launch_game(App app, std::shared_ptr<LauncherState> launcher,
                   const std::filesystem::path& root_dir, db::ProfileRecord profile,
                   db::AccountRecord account, std::optional<std::string> server_address,
                   const LaunchServices& services) {
  LaunchContext ctx(std::move(app), std::move(launcher));
  ctx.root_dir = root_dir;
  ctx.profile = std::move(profile);
  ctx.account = std::move(account);
  ctx.server_address = std::move(server_address);
  // Without a store the folder guard stays empty and folder work runs unguarded.
  if (services.db) ctx.profile_folder = db::profile_placement_guard(*services.db, ctx.profile.id);
  bool reported = false;
  Status result = launch_steps(ctx, services, reported);
  // The failure is still returned to the caller after the status is reset.
  if (!result.ok() && reported) {
    // The page reads "idle" as ready: a failed launch must not leave it busy.
    LauncherStatus idle;
    idle.message = result.message();
    set_launcher_status(*ctx.launcher, ctx.app, std::move(idle));
  }
  return result;
}

Status launcher_play(App app, std::shared_ptr<LauncherState> launcher,
                     const std::string& profile_id, std::optional<std::string> server_address,
                     const LaunchServices& services) {
  // Every status of the launch carries the address: refused past its bound
  // before the first one, and before the stamp.
  if (server_address) QX_TRY(db::check_server_address(*server_address));
  const db::AppDb& db = *services.db;
  db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));
  const auto active = db::kv_get(db, db::kv::kActiveAccountId);
  // No active account id means no one is signed in.
  if (!active) return err("Please sign in with Microsoft or create an Offline Account first.");
  std::optional<db::AccountRecord> account;
  for (auto& a : db::list_accounts(db))
    if (a.id == *active) {
      account = std::move(a);
      break;
    }
  // An active id that matches no stored account ends the launch.
  if (!account) return err(auth::kAccountGone);
  const std::filesystem::path root = db::get_settings(db).minecraftRootDir;
  profile.lastPlayedAt = time::now_rfc3339();
  // Only the stamp, on the record as it stands: a rename or a removal made
  // since the profile was read stays. The launch goes on with the stamped copy.
  (void)db::update_profile(db, profile_id,
                           [&](db::ProfileRecord& p) { p.lastPlayedAt = profile.lastPlayedAt; });
  return launch_game(std::move(app), std::move(launcher), root, std::move(profile),
                     std::move(*account), std::move(server_address), services);
}

}  // namespace qx::minecraft
