/*
 * Starts the game's Java process and hands it over to threads owned by `LauncherState`.
 * `start_game` gathers machine facts, resolves a Discord id and builds the command. It then
 * creates the launch folders and spawns Java with piped output, putting the launch arguments into
 * an argument file when Java is new enough. After the spawn the child moves into the launcher
 * state, and status and presence switch to running. Threads then start for optional auto-close,
 * one reader per pipe, and a watcher, tied together by a shared `LaunchArgfile` and a
 * `ReaderLatch`.
 */
#include "minecraft/launch/game_start.h"

#include <utility>

#include "db/app_db.h"
#include "db/store_env.h"
#include "discord_rpc/discord_rpc_manager.h"
#include "discord_rpc/presence.h"
#include "minecraft/java/java_probe.h"
#include "minecraft/launch/argfile.h"
#include "minecraft/launch/game_supervision.h"
#include "platform/fs.h"
#include "platform/process/child.h"
#include "platform/sysinfo/gpu_probe.h"
#include "platform/time.h"

namespace qx::minecraft {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kAutoCloseNote =
    "[Quarrix] Auto-closing launcher after Minecraft started to free maximum RAM & CPU.";

// The presence's id is used first. When it has none and an engine exists, the site feed is asked.
// A fetched id is handed back to the presence and saved under "discord_rpc_app_id". The result is
// empty when neither answers.
std::string discord_id_for_launch(const LaunchContext& ctx, const GameStartServices& services,
                                  discord_rpc::Presence* presence) {
  std::string id = presence ? presence->discord_app_id() : std::string();
  if (!id.empty() || services.engine == nullptr) return id;
  id = discord_rpc::fetch_discord_app_id(*services.engine, services.site, services.feed_limit)
           .value_or("");
  if (id.empty()) return id;
  if (presence) presence->set_discord_app_id(id);
  // A store that cannot be written keeps the id for this launch only.
  if (auto db = ctx.app.state<db::AppDb>()) (void)db::kv_set(*db, "discord_rpc_app_id", id);
  return id;
}

// Fails once the profile was removed: the game would fill its folder.
Status create_launch_folders(const LaunchContext& ctx) {
  (void)fs::create_dirs(ctx.natives_dir / "lwjgl");
  (void)fs::create_dirs(ctx.natives_dir / "jna");
  (void)fs::create_dirs(ctx.natives_dir / "netty");
  // The natives folders' failures are ignored, but the crash-reports folder is made with mode 0700
  // inside `in_profile_folder`, whose status is returned.
  return ctx.in_profile_folder([&] {
    // The JVM's error file there holds the whole command line, token included.
    (void)fs::create_dirs(ctx.game_dir / "crash-reports", 0700);
    return ok();
  });
}

}  // namespace

MachineFacts read_machine_facts(const LaunchContext& ctx, const JavaProbe& probe) {
  MachineFacts facts;
  // Bytes to MiB, rounded down: 17179869184 bytes gives 16384.
  facts.total_memory_mib = db::physical_memory_bytes() / (std::uint64_t{1024} * 1024);
  facts.threads = available_processors();
  const auto java = probe_java_with(probe, ctx.java_path);
  facts.java_major = java ? java->major : 21;
  facts.hardware_gpu = sysinfo::detect_gpu_names();
  return facts;
}

Status start_game(const LaunchContext& ctx, const GameStartServices& services) {
  // Leftover argument files are removed before a new one is written.
  remove_leftover_argfiles();
  // Facts pinned through the services take precedence over the machine's.
  MachineFacts facts = services.machine_facts ? services.machine_facts(ctx)
                                              : read_machine_facts(ctx, services.probe);
  LauncherState& launcher = *ctx.launcher;
  App app = ctx.app;

  auto presence = app.state<discord_rpc::Presence>();
  // Filled here because `read_machine_facts` leaves the id empty.
  facts.discord_id = discord_id_for_launch(ctx, services, presence.get());
  GameCommand cmd = QX_TRY(build_game_command(ctx, facts));
  // Folders are made only after the command is built, and a failure stops before the spawn.
  QX_TRY(create_launch_folders(ctx));
  for (const auto& note : cmd.notes) push_launcher_log(launcher, app, note);

  process::SpawnOptions spawn;
  spawn.argv.push_back(ctx.java_path);
  spawn.argv.insert(spawn.argv.end(), cmd.jvm_options.begin(), cmd.jvm_options.end());
  std::optional<stdfs::path> argfile;
  // A write failure aborts the launch. "@path" makes Java read the listed arguments from the file.
  if (facts.java_major >= kArgFileMinJava) {
    auto written = write_game_argfile(cmd.launch_args);
    if (!written) return err("Failed to start Java: " + written.message());
    argfile = *written;
    spawn.argv.push_back("@" + argfile->native());
  } else {
    spawn.argv.insert(spawn.argv.end(), cmd.launch_args.begin(), cmd.launch_args.end());
  }
  spawn.env = process::environment_with(cmd.env_overrides);
  spawn.cwd = ctx.game_dir;
  spawn.stdin_mode = process::Stdio::Null;
  spawn.stdout_mode = process::Stdio::Pipe;
  spawn.stderr_mode = process::Stdio::Pipe;

  // The wall-clock start is compared with crash-report modification times, and the steady start
  // measures play time. Both are taken before the spawn.
  const timespec start_time = game_start_clock();
  const auto started = std::chrono::steady_clock::now();
  auto child = process::Child::spawn(spawn);
  // Nothing will read the argument file now, so it is removed.
  if (!child) {
    if (argfile) remove_game_argfile(*argfile);
    return err("Failed to start Java: " + child.message());
  }
  // The argument file's holder is shared by the auto-close thread, the readers and the watcher.
  auto args = std::make_shared<LaunchArgfile>(std::move(argfile));
  const auto pid = static_cast<std::uint32_t>(child->pid());
  // Both pipes are taken out before the child moves into the launcher state.
  UniqueFd out = child->take_stdout();
  UniqueFd error = child->take_stderr();
  launcher.set_game_process(std::move(*child));

  // Shown for every game: the companion mod publishes no presence of its own.
  if (presence)
    presence->show_playing_presence(ctx.profile.name, ctx.profile.mcVersion, ctx.profile.modLoader,
                                    ctx.server_address);

  LauncherStatus running;
  running.state = "running";
  running.profile_id = ctx.profile.id;
  running.message =
      "Running Minecraft " + ctx.profile.mcVersion + " (PID " + std::to_string(pid) + ")";
  running.progress = 100;
  running.pid = pid;
  running.started_at = time::now_unix_millis();
  running.server_address = ctx.server_address;
  set_launcher_status(launcher, app, std::move(running));

  push_launcher_log(launcher, app,
                    "Launched Minecraft " + ctx.profile.mcVersion + " as " + ctx.account.username +
                        " (PID " + std::to_string(pid) + ") [" + std::to_string(cmd.heap.xmx) +
                        "MB RAM]");

  // The auto-close thread waits for the delay and for the argument file's release, then posts the
  // exit onto the shell.
  const auto db = app.state<db::AppDb>();
  // A thread the launcher cannot start leaves the game running without that
  // part of the watching (or closing).
  if (db && db::get_settings(*db).closeLauncherOnStart) {
    push_launcher_log(launcher, app, kAutoCloseNote);
    (void)launcher.run_thread(
        [app, args, delay = services.auto_close_delay](const StopSignal& stop) {
          // Closed meanwhile: the exit is under way already.
          if (stop.sleep_for(delay)) return;
          // Exiting earlier would leave the file, token inside, until the next
          // launch; removing it earlier would fail a game still starting.
          if (!args->wait_released(stop.token())) return;
          Shell& shell = app.shell();
          shell.post([&shell] { shell.exit_app(); });
        });
  }

  // Each reader is counted before its thread starts. A thread that fails to start is counted down
  // at once, so the watcher's wait is not held by it.
  auto readers = std::make_shared<ReaderLatch>();
  auto start_reader = [&](UniqueFd pipe) {
    if (!pipe) return;
    readers->add();
    auto owned = std::make_shared<UniqueFd>(std::move(pipe));
    const Status reading =
        launcher.run_thread([app, l = &launcher, owned, readers, args](const StopSignal& stop) {
          game_output_reader(app, *l, std::move(*owned), readers, args, stop);
        });
    if (!reading.ok()) readers->done();
  };
  start_reader(std::move(out));
  start_reader(std::move(error));

  // The watcher gets its own copies of everything it needs and reports the game's end.
  WatchedGame watched{app,  &launcher,      ctx.game_dir,   readers, start_time,
                      args, kWatchInterval, ctx.profile.id, started};
  (void)launcher.run_thread([watched = std::move(watched)](const StopSignal& stop) {
    game_process_watcher(watched, stop);
  });
  return ok();
}

}  // namespace qx::minecraft
