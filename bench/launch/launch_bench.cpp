// "launcher_play" of the synthetic version (25 MB client, 80 libraries, 4,000
// assets) from the fake internet over TLS, to the "running" status:
//   (a) cold, beside the version-install benchmark's cold figures for the same
//       files (our install: version, libraries and assets summed; the npm peer's);
//   (b) warm, beside one `probe_java` of the same runtime (a JVM start): the
//       launcher remembers the runtime's answer from the cold launch, so the warm
//       one starts no probe; with the game-host requests, the probes and the
//       peak memory.
//
//   bench_launch [--no-peer]
//
// The version file names the stand-in game as its first library, so the JVM
// finds the game's main class there; the profile's Java is a wrapper that
// reports release 21 for this machine's JVM and counts every probe.

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../versions/install_sides.h"
#include "auth/ms_tokens.h"
#include "db/app_db.h"
#include "minecraft/java/java_probe.h"
#include "minecraft/java/java_probe_memo.h"
#include "minecraft/launch/launch_game.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/shell/headless/headless_shell.h"

namespace {

using namespace qx::bench;
using namespace std::chrono_literals;

constexpr const char* kStandinPath = "org/example/standin/1.0/standin-1.0.jar";

// Puts the stand-in game first in the version's libraries, so that both sides
// install it and the JVM finds the main class in the first class-path entry.
void add_standin(qx::fakenet::Server& net, json& version) {
  const std::string jar = qx::fs::read_file(QX_STANDIN_JAR).value_or("");
  net.serve("libraries.minecraft.net", std::string("/") + kStandinPath, jar);
  json libraries = json::array();
  libraries.push_back({{"name", "org.example:standin:1.0"},
                       {"downloads",
                        {{"artifact",
                          {{"path", kStandinPath},
                           {"url", std::string("https://libraries.minecraft.net/") + kStandinPath},
                           {"sha1", qx::sha1_hex(jar)},
                           {"size", jar.size()}}}}}});
  for (auto& library : version["libraries"]) libraries.push_back(std::move(library));
  version["libraries"] = std::move(libraries);
}

// A runtime that reports release 21 for this machine's JVM: "-version" runs the
// real JVM (so a probe costs what a probe costs) and counts itself.
std::string wrapper_java(const stdfs::path& dir) {
  const auto path = dir / "bin" / "java";
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\nif [ \"$1\" = -version ]; then\n  echo probe >> '"
                      << (dir / "probes").string()
                      << "'\n  " QX_BENCH_JAVA
                         " -version 2>&1 | sed 's/version \"[0-9._]*\"/version \"21.0.4\"/' >&2\n"
                         "  exit 0\nfi\nexec " QX_BENCH_JAVA " \"$@\"\n";
  ::chmod(path.c_str(), 0755);
  return path.string();
}

std::size_t probes(const stdfs::path& dir) {
  std::ifstream in(dir / "probes");
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

class NoDetectedJava final : public mc::JavaRuntimes {
 public:
  qx::Result<std::vector<mc::JavaCandidate>> detect() override {
    return std::vector<mc::JavaCandidate>{};
  }
  qx::Result<std::string> install(std::uint32_t) override {
    return qx::err("the benchmark installs no runtime");
  }
};

struct Launch {
  double ms = 0;
  bool ok = false;
  std::string error;
  std::string last_state;
};

bool game_over(const std::string& state) {
  return state == "exited" || state == "crashed" || state == "stopped";
}

}  // namespace

int main(int argc, char** argv) {
  bool with_peer = stdfs::exists(stdfs::path(QUARRIX_BENCH_PEER_DIR) / "node_modules");
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--no-peer") with_peer = false;

  ServeOptions serve_options;
  serve_options.adjust = add_standin;
  const FakeInternet net = start_fake_internet(serve_options);
  const json& info = net.info;
  if (info.is_discarded()) {
    std::fprintf(stderr, "the fake internet did not start\n");
    return 1;
  }
  const auto work =
      stdfs::temp_directory_path() / ("quarrix-launch-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(work / "app");
  ::setenv("TMPDIR", work.c_str(), 1);
  std::printf("synthetic version %s: client %.1f MB, %d libraries + the stand-in, %d assets\n",
              info["id"].get<std::string>().c_str(), info["jar_bytes"].get<double>() / 1048576.0,
              info["libraries"].get<int>(), info["assets"].get<int>());

  // The same files installed by the version-install benchmark's two sides.
  Times install;
  Times peer;
  {
    qx::http::Engine engine;
    engine.set_test_routing(routing(info));
    qx::QueueMainThread main_thread;
    qx::Runtime runtime(main_thread);
    dl::DownloadEnv env{dl::download_client(engine), &runtime};
    install = install_ours(env, info, work / "install");
    if (with_peer) peer = install_peer(info, work / "peer");
  }
  std::error_code ec;
  stdfs::remove_all(work / "install", ec);
  stdfs::remove_all(work / "peer", ec);

  // The launcher: the headless shell and states outlive the game's supervision threads.
  auto* shell = new qx::HeadlessShell();
  auto* states = new qx::StateRegistry();
  qx::App app(*shell, *states);
  qx::http::Engine engine;
  engine.set_test_routing(routing(info));
  qx::Runtime runtime(*shell);
  auto opened = qx::db::open_app_db_at(work / "app" / "store.json", qx::db::StoreEnv::system());
  if (!opened.ok()) {
    std::fprintf(stderr, "store: %s\n", opened.message().c_str());
    return 1;
  }
  const qx::db::AppDb db = std::move(*opened);
  auto settings = qx::db::get_settings(db);
  settings.minecraftRootDir = (work / "root").string();
  (void)qx::db::save_settings(db, settings);
  qx::db::AccountRecord account;
  account.id = "acc-1";
  account.type = "offline";
  account.username = "Steve";
  account.uuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";
  (void)qx::db::upsert_account(db, account);
  (void)qx::db::kv_set(db, "active_account_id", account.id);
  const stdfs::path java_dir = work / "jdk21";
  qx::db::ProfileRecord profile;
  profile.id = "prof-1";
  profile.name = "Bench";
  profile.mcVersion = info["id"];
  profile.modLoader = "vanilla";
  profile.ramMb = 512;
  profile.optimizationPreset = "balanced";
  profile.resolutionWidth = 854;
  profile.resolutionHeight = 480;
  profile.gameDir = (work / "game").string();
  profile.javaPath = wrapper_java(java_dir);
  (void)qx::db::upsert_profile(db, profile);

  qx::auth::MsTokenStore tokens(qx::auth::make_file_vault(work / "app"));
  NoDetectedJava java;
  auto launcher = std::make_shared<mc::LauncherState>();
  mc::LaunchServices services;
  services.engine = &engine;
  services.runtime = &runtime;
  services.db = &db;
  services.tokens = &tokens;
  services.game_http = dl::download_client(engine);
  services.java = &java;
  // As the launcher wires it: one memo for the whole run.
  mc::JavaProbeMemo java_probes;
  services.probe = [&java_probes](const std::string& path) { return java_probes.probe(path); };

  auto stats_client = dl::download_client(engine);
  auto launch = [&]() {
    Launch out;
    const auto start = Clock::now();
    const qx::Status s = mc::launcher_play(app, launcher, profile.id, std::nullopt, services);
    out.ms = ms_since(start);
    out.ok = s.ok() && launcher->status().state == "running";
    out.error = s.ok() ? "" : s.message();
    // The game exits at once; the next launch waits for it.
    const auto end = Clock::now() + 60s;
    while (!game_over(launcher->status().state) && Clock::now() < end)
      std::this_thread::sleep_for(5ms);
    out.last_state = launcher->status().state;
    shell->clear_events();
    return out;
  };

  stats(*stats_client, "clear");
  const Launch cold = launch();
  const json cold_stats = stats(*stats_client, "stats");
  stats(*stats_client, "clear");
  const std::size_t probes_before = probes(java_dir);
  // Where the warm launch's time goes: each status and log line, from the call.
  std::mutex trace_mu;
  std::vector<std::pair<double, std::string>> trace;
  const auto warm_start = Clock::now();
  shell->set_event_listener([&](const std::string& event, const nlohmann::ordered_json& payload) {
    std::string text;
    if (event == mc::kLauncherStatusEvent)
      text = "status " + payload.value("message", std::string());
    else if (event == mc::kLauncherLogEvent && payload.is_string())
      text = "log    " + payload.get<std::string>();
    else
      return;
    std::lock_guard lock(trace_mu);
    if (trace.size() < 40) trace.emplace_back(ms_since(warm_start), text.substr(0, 90));
  });
  const Launch warm = launch();
  shell->set_event_listener(nullptr);
  const std::size_t warm_probes = probes(java_dir) - probes_before;
  const json warm_stats = stats(*stats_client, "stats");

  // The floor: one probe of the same runtime.
  const auto probe_start = Clock::now();
  const auto probed = mc::probe_java(profile.javaPath.value_or(""), false);
  const double probe_ms = ms_since(probe_start);

  struct rusage self {};
  ::getrusage(RUSAGE_SELF, &self);

  if (!cold.ok || !warm.ok)
    std::printf("launch FAILED: cold %s (%s), warm %s (%s)\n", cold.error.c_str(),
                cold.last_state.c_str(), warm.error.c_str(), warm.last_state.c_str());
  if (!install.ok) std::printf("install FAILED: %s\n", install.error.c_str());
  if (with_peer && !peer.ok) std::printf("peer FAILED: %s\n", peer.error.c_str());
  if (!probed) std::printf("probe FAILED\n");

  const double ours = install.version + install.assets;
  const double theirs = peer.version + peer.assets;
  const bool show_peer = with_peer && peer.ok;
  std::printf("\n(a) cold\n");
  std::printf("  launcher_play to \"running\"          %10.1f ms  (%d requests)\n", cold.ms,
              cold_stats.value("requests", 0));
  std::printf(
      "  our install of the same files       %10.1f ms  (version + libraries %.1f, "
      "assets %.1f)\n",
      ours, install.version, install.assets);
  if (show_peer)
    std::printf(
        "  the npm peer's install              %10.1f ms  (version + libraries %.1f, "
        "assets %.1f)\n",
        theirs, peer.version, peer.assets);
  std::printf("  launch / our install: %.2f (target <= 1.3)", cold.ms / ours);
  if (show_peer) std::printf("; peer / launch: %.2fx (target >= 4x)", theirs / cold.ms);
  std::printf("\n\n(b) warm, profile Java path\n");
  std::printf("  launcher_play to \"running\"          %10.1f ms\n", warm.ms);
  {
    std::lock_guard lock(trace_mu);
    for (const auto& [at, text] : trace) std::printf("    %8.1f ms  %s\n", at, text.c_str());
  }
  std::printf("  one probe_java of the same runtime  %10.1f ms\n", probe_ms);
  std::printf("  game-host requests: %d (target 0); probes during the launch: %zu\n",
              warm_stats.value("requests", 0), warm_probes);
  std::printf("  target <= one JVM start + 300 ms = %.1f ms: %s\n", probe_ms + 300,
              warm.ms <= probe_ms + 300 ? "met" : "NOT met");
  std::printf("  peak memory (max RSS, this process): %.1f MB", self.ru_maxrss / 1024.0);
  if (show_peer) std::printf("; peer %.1f MB", peer.peak_kb / 1024.0);
  std::printf("\n");

  stop_fake_internet(net);
  stdfs::remove_all(work, ec);
  return cold.ok && warm.ok ? 0 : 1;
}
