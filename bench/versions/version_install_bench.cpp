// Installs a synthetic game version (25 MB client, 80 libraries, 4,000 asset
// objects, real SHA-1s) from the fake internet over TLS, cold and warm, with our
// game-file code and, side by side in the same run, with the npm peer library;
// prints the times, their ratio, the TCP connections the server saw and the peak
// memory of each side.
//
//   version_install_bench [--no-peer]
//
// The fake internet runs in a child process so that its copy of the files does
// not count in our memory figure.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "downloads/download_tracker.h"
#include "downloads/game_client.h"
#include "downloads/json_fetch.h"
#include "fakenet/fakenet.h"
#include "fakenet/synthetic.h"
#include "minecraft/launch/launch_download_sets.h"
#include "minecraft/versions/version_download.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/runtime.h"

extern char** environ;

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;
namespace mc = qx::minecraft;
namespace dl = qx::downloads;

constexpr const char* kStatsHost = "stats.fakenet.test";
constexpr const char* kAssetHost = "resources.download.minecraft.net";

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// ---- the fake internet's process ----

[[noreturn]] void serve(int ready_fd, int control_fd) {
  qx::fakenet::Server net;
  const auto v = qx::fakenet::make_synthetic_version();
  qx::fakenet::serve_synthetic_version(net, v);
  // The peer refuses a version file without a main class; both sides get this one.
  json version = json::parse(*v.version_json.bytes);
  version["mainClass"] = "net.minecraft.client.main.Main";
  version["minecraftArguments"] = "";
  const std::string version_text = version.dump();
  const std::string version_sha1 = qx::sha1_hex(version_text);
  // The peer takes a version file's digest from this form of its address.
  const std::string package = "/v1/packages/" + version_sha1 + "/" + v.id + ".json";
  net.serve("piston-meta.mojang.com", package, version_text, "application/json");
  const std::string version_url = "https://piston-meta.mojang.com" + package;
  const json manifest = {
      {"versions",
       {{{"id", v.id}, {"type", "release"}, {"url", version_url}, {"sha1", version_sha1}}}}};
  net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", manifest.dump(),
            "application/json");
  net.route(kStatsHost, "/stats", [&net](const qx::fakenet::Request&) {
    std::map<std::string, std::set<std::uint64_t>> per_host;
    std::size_t requests = 0;
    for (const auto& r : net.requests()) {
      if (r.host == kStatsHost) continue;
      per_host[r.host].insert(r.connection_id);
      ++requests;
    }
    json hosts = json::object();
    for (const auto& [host, ids] : per_host) hosts[host] = ids.size();
    return qx::fakenet::Reply::json({{"requests", requests},
                                     {"connections", net.connection_count()},
                                     {"peak", net.peak_connections()},
                                     {"hosts", hosts}});
  });
  net.route(kStatsHost, "/clear", [&net](const qx::fakenet::Request&) {
    net.clear_log();
    return qx::fakenet::Reply::json(json::object());
  });

  std::uint64_t lib_bytes = 0, asset_bytes = 0, libs = 0, assets = 0;
  for (const auto& f : v.files) {
    if (f.host == "libraries.minecraft.net") lib_bytes += f.bytes->size(), ++libs;
    if (f.host == kAssetHost) asset_bytes += f.bytes->size(), ++assets;
  }
  const json ready = {{"port", net.port()},
                      {"proxy", net.proxy_url()},
                      {"ca", net.ca_path().string()},
                      {"id", v.id},
                      {"version_url", version_url},
                      {"jar_bytes", v.files[0].bytes->size()},
                      {"libraries", libs},
                      {"library_bytes", lib_bytes},
                      {"assets", assets},
                      {"asset_bytes", asset_bytes},
                      {"asset_index_url", v.asset_index.url()},
                      {"asset_index_sha1", v.asset_index.sha1}};
  const std::string line = ready.dump() + "\n";
  if (::write(ready_fd, line.data(), line.size()) < 0) std::_Exit(1);
  ::close(ready_fd);
  char buf[16];
  while (::read(control_fd, buf, sizeof buf) > 0) {
  }
  std::_Exit(0);
}

// ---- our side ----

class PresentJava final : public mc::JavaRuntimes {
 public:
  qx::Result<std::vector<mc::JavaCandidate>> detect() override {
    return std::vector<mc::JavaCandidate>{{"/usr/lib/jvm/bench/bin/java", 21}};
  }
  qx::Result<std::string> install(std::uint32_t) override { return qx::err("not used"); }
};

struct Times {
  double version = 0;    // version file, client jar and libraries
  double assets = 0;     // asset index and objects
  double asset_set = 0;  // the objects alone
  double stat_loop = 0;  // a plain stat() of each object's file, the floor of a warm check
  std::size_t stat_files = 0;
  long peak_kb = 0;
  bool ok = true;
  std::string error;
};

Times install_ours(dl::DownloadEnv& env, const json& info, const stdfs::path& root) {
  Times t;
  qx::RecordingEventSink sink;
  auto tracker = qx::downloads::new_download_tracker();
  PresentJava java;
  mc::VersionDownloadContext ctx{sink, *tracker, java, env};
  auto start = Clock::now();
  auto r = mc::download_game_version(ctx, root, info["id"], "vanilla");
  t.version = ms_since(start);
  if (!r.ok()) return t.ok = false, t.error = r.message(), t;

  start = Clock::now();
  const auto index_path = root / "assets/indexes" / (info["id"].get<std::string>() + ".json");
  auto index_ok =
      dl::download_verified_file(env, {info["asset_index_url"], index_path,
                                       info["asset_index_sha1"].get<std::string>(), std::nullopt});
  if (!index_ok.ok()) return t.ok = false, t.error = index_ok.message(), t;
  const json index = json::parse(qx::fs::read_file(index_path).value_or("{}"));
  auto jobs = mc::asset_jobs_from_index(index, root / "assets/objects");
  if (!jobs.ok()) return t.ok = false, t.error = jobs.message(), t;
  std::vector<std::string> paths;
  for (const auto& job : *jobs) paths.push_back(job.destination.string());
  const auto stat_start = Clock::now();
  std::size_t regular = 0;
  for (const auto& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++regular;
  }
  t.stat_loop = ms_since(stat_start);
  t.stat_files = regular;
  const auto set_start = Clock::now();
  mc::run_asset_set(env, std::move(*jobs), nullptr);
  t.asset_set = ms_since(set_start);
  t.assets = ms_since(start);
  return t;
}

json stats(qx::downloads::GameHttpClient& http, const char* what) {
  auto r = dl::get_json(http, std::string("https://") + kStatsHost + "/" + what);
  return r.ok() ? *r : json::object();
}

// ---- the peer's side ----

Times install_peer(const json& info, const stdfs::path& root) {
  Times t;
  const std::string dir = QUARRIX_BENCH_PEER_DIR;
  int out[2];
  if (::pipe(out) != 0) return t.ok = false, t.error = "pipe failed", t;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  const std::string port = std::to_string(info["port"].get<int>()), ca = info["ca"],
                    id = info["id"], url = info["version_url"], game = root.string();
  const char* argv[] = {"node",     "install.mjs", port.c_str(), ca.c_str(),
                        id.c_str(), url.c_str(),   game.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "node", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return t.ok = false, t.error = "cannot start node", t;
  }
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  t.peak_kb = usage.ru_maxrss;
  const json times = json::parse(output.substr(0, output.find('\n')), nullptr, false);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || times.is_discarded()) {
    t.ok = false;
    t.error = "peer failed: " + output;
    return t;
  }
  t.version = times["version"].get<double>() + times["libraries"].get<double>();
  t.assets = times["assets"];
  return t;
}

void row(const char* what, double ours, std::optional<double> peer) {
  std::printf("  %-26s %10.1f ms", what, ours);
  if (peer) std::printf(" %10.1f ms %8.2fx", *peer, *peer / ours);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool with_peer = stdfs::exists(stdfs::path(QUARRIX_BENCH_PEER_DIR) / "node_modules");
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--no-peer") with_peer = false;

  int ready[2], control[2];
  if (::pipe(ready) != 0 || ::pipe(control) != 0) return 1;
  const pid_t server = ::fork();
  if (server == 0) {
    ::close(ready[0]);
    ::close(control[1]);
    serve(ready[1], control[0]);
  }
  ::close(ready[1]);
  ::close(control[0]);
  std::string line;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(ready[0]);
  const json info = json::parse(line, nullptr, false);
  if (info.is_discarded()) {
    std::fprintf(stderr, "the fake internet did not start\n");
    return 1;
  }

  const auto work =
      stdfs::temp_directory_path() / ("quarrix-version-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(work);

  std::printf("synthetic version %s: client %.1f MB, %d libraries (%.1f MB), %d assets (%.1f MB)\n",
              info["id"].get<std::string>().c_str(), info["jar_bytes"].get<double>() / 1048576.0,
              info["libraries"].get<int>(), info["library_bytes"].get<double>() / 1048576.0,
              info["assets"].get<int>(), info["asset_bytes"].get<double>() / 1048576.0);

  json ours_cold_stats, ours_stats_after;
  Times ours_cold, ours_warm;
  {
    qx::http::Engine engine;
    engine.set_test_routing(
        {{"::127.0.0.1:" + std::to_string(info["port"].get<int>())}, info["ca"]});
    qx::QueueMainThread main_thread;
    qx::Runtime runtime(main_thread);
    dl::DownloadEnv env{dl::download_client(engine), &runtime};
    stats(*env.http, "clear");
    ours_cold = install_ours(env, info, work / "ours");
    ours_cold_stats = stats(*env.http, "stats");
    stats(*env.http, "clear");
    ours_warm = install_ours(env, info, work / "ours");
    ours_stats_after = stats(*env.http, "stats");
  }
  struct rusage self {};
  ::getrusage(RUSAGE_SELF, &self);
  ours_cold.peak_kb = self.ru_maxrss;

  Times peer_cold, peer_warm;
  json peer_stats;
  if (with_peer) {
    qx::http::Engine engine;
    engine.set_test_routing(
        {{"::127.0.0.1:" + std::to_string(info["port"].get<int>())}, info["ca"]});
    auto http = dl::download_client(engine);
    stats(*http, "clear");
    peer_cold = install_peer(info, work / "peer");
    peer_stats = stats(*http, "stats");
    peer_warm = install_peer(info, work / "peer");
  }

  if (!ours_cold.ok || !ours_warm.ok)
    std::printf("ours FAILED: %s%s\n", ours_cold.error.c_str(), ours_warm.error.c_str());
  if (with_peer && (!peer_cold.ok || !peer_warm.ok))
    std::printf("peer FAILED: %s%s\n", peer_cold.error.c_str(), peer_warm.error.c_str());

  const bool peer = with_peer && peer_cold.ok && peer_warm.ok;
  std::printf("\n  %-26s %13s %13s %9s\n", "", "ours", peer ? "peer" : "", peer ? "peer/ours" : "");
  auto p = [&](double v) { return peer ? std::optional<double>(v) : std::nullopt; };
  row("cold version + libraries", ours_cold.version, p(peer_cold.version));
  row("cold asset set", ours_cold.assets, p(peer_cold.assets));
  row("cold total", ours_cold.version + ours_cold.assets, p(peer_cold.version + peer_cold.assets));
  row("warm version + libraries", ours_warm.version, p(peer_warm.version));
  row("warm asset set", ours_warm.assets, p(peer_warm.assets));
  std::printf("  %-26s %10.1f ms\n", "warm check of the objects", ours_warm.asset_set);
  std::printf("  %-26s %10.1f ms %10s %8.2fx  (check / stat, %zu files)\n",
              "stat() of as many files", ours_warm.stat_loop, "",
              ours_warm.asset_set / ours_warm.stat_loop, ours_warm.stat_files);

  auto host_conns = [](const json& s, const char* host) {
    return s.contains("hosts") && s["hosts"].contains(host) ? s["hosts"][host].get<int>() : 0;
  };
  std::printf(
      "\n  TCP connections (cold): ours %d to the asset host, %d in all, peak %d open",
      host_conns(ours_cold_stats, kAssetHost),
      [&] {
        int n = 0;
        const json hosts = ours_cold_stats.value("hosts", json::object());
        for (const auto& [h, v] : hosts.items()) n += v.get<int>();
        return n;
      }(),
      ours_cold_stats.value("peak", 0));
  if (peer) std::printf("; peer %d to the asset host", host_conns(peer_stats, kAssetHost));
  std::printf("\n  requests on the warm run: ours %d\n", ours_stats_after.value("requests", 0));
  std::printf("  peak memory (max RSS): ours %.1f MB", ours_cold.peak_kb / 1024.0);
  if (peer) std::printf(", peer %.1f MB", std::max(peer_cold.peak_kb, peer_warm.peak_kb) / 1024.0);
  std::printf("\n");
  if (peer)
    std::printf("\n  targets: cold asset set >= 4x faster than the peer: %.2fx; ",
                peer_cold.assets / ours_cold.assets);
  else
    std::printf("\n  targets: ");
  std::printf(
      "<= 48 asset-host connections: %d; warm check of present objects < 50 ms: %.1f ms, within "
      "3x of a stat() loop: %.2fx; peak memory < 150 MB: %.1f MB\n",
      host_conns(ours_cold_stats, kAssetHost), ours_warm.asset_set,
      ours_warm.asset_set / ours_warm.stat_loop, ours_cold.peak_kb / 1024.0);

  ::close(control[1]);
  ::waitpid(server, nullptr, 0);
  std::error_code ec;
  stdfs::remove_all(work, ec);
  return 0;
}
