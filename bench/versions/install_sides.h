#pragma once
// The two sides of the version-install benchmark, shared with the launch
// benchmark so that both measure the same files the same way: the fake
// internet serving the synthetic version in a child process (shaped as one of
// its profiles, on HTTP/1.1 or HTTP/2), our install (version, libraries, asset
// set) and the npm peer's.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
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

namespace qx::bench {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;
namespace mc = qx::minecraft;
namespace dl = qx::downloads;

inline constexpr const char* kStatsHost = "stats.fakenet.test";
inline constexpr const char* kAssetHost = "resources.download.minecraft.net";

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// ---- the fake internet's process ----

struct ServeOptions {
  std::string profile = "loopback";  // a name Shaping::profile knows
  bool h2 = false;                   // HTTP/2 instead of HTTP/1.1 on every host
  // When set, a curl config file that fetches what an install fetches.
  std::string curl_config;
  // May change the version file (both sides get the changed one) and serve
  // more files before the version is published.
  std::function<void(qx::fakenet::Server&, json&)> adjust;
};

// Writes one JSON line to `ready_fd` when ready and serves until `control_fd`
// reaches its end.
[[noreturn]] inline void serve(int ready_fd, int control_fd, const ServeOptions& options) {
  qx::fakenet::Server net;
  net.set_shaping(*qx::fakenet::Shaping::profile(options.profile));
  net.set_protocols("*",
                    options.h2 ? qx::fakenet::Protocols::http2 : qx::fakenet::Protocols::http1);
  const auto v = qx::fakenet::make_synthetic_version();
  qx::fakenet::serve_synthetic_version(net, v);
  // The peer refuses a version file without a main class; both sides get this one.
  json version = json::parse(*v.version_json.bytes);
  version["mainClass"] = "net.minecraft.client.main.Main";
  version["minecraftArguments"] = "";
  // As a real version file does: the peer names its copy of the index after it.
  version["assets"] = v.id;
  if (options.adjust) options.adjust(net, version);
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

  std::uint64_t total_bytes = version_text.size() + v.asset_index.bytes->size();
  for (const auto& f : v.files) total_bytes += f.bytes->size();
  if (!options.curl_config.empty()) {
    // The curl tool fetches what an install fetches, all at once.
    std::ofstream out(options.curl_config);
    for (const auto& url : {version_url, v.asset_index.url()})
      out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    for (const auto& f : v.files) out << "url = \"" << f.url() << "\"\noutput = \"/dev/null\"\n";
  }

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
                      {"total_bytes", total_bytes},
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

inline Times install_ours(dl::DownloadEnv& env, const json& info, const stdfs::path& root) {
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
  std::vector<std::string> paths;
  for (const auto& job : jobs) paths.push_back(job.destination.string());
  const auto stat_start = Clock::now();
  std::size_t regular = 0;
  for (const auto& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++regular;
  }
  t.stat_loop = ms_since(stat_start);
  t.stat_files = regular;
  const auto set_start = Clock::now();
  mc::run_asset_set(env, std::move(jobs), nullptr);
  t.asset_set = ms_since(set_start);
  t.assets = ms_since(start);
  return t;
}

inline json stats(qx::http::Client& http, const char* what) {
  // A shaped network may cut this call's connection too.
  for (int attempt = 0; attempt < 4; ++attempt)
    if (auto r = dl::get_json(http, std::string("https://") + kStatsHost + "/" + what,
                              qx::http::kDefaultMemoryBodyCap);
        r.ok())
      return *r;
  return json::object();
}

// Sends every game host to the fake internet whose ready line is `info`.
inline qx::http::TestRouting routing(const json& info) {
  return {{"::127.0.0.1:" + std::to_string(info["port"].get<int>())}, info["ca"]};
}

// ---- the peer's side ----

inline Times install_peer(const json& info, const stdfs::path& root) {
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

// The fake internet in a child process (its copy of the files then does not
// count in our memory figure); closing `control_fd` stops it.
struct FakeInternet {
  pid_t pid = -1;
  int control_fd = -1;
  json info;  // its ready line; discarded when it did not start
};

// Reads the ready line from `fd` and closes it.
inline json read_ready_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  ::close(fd);
  return json::parse(line, nullptr, false);
}

// It forks: call it before this process starts threads of its own.
inline FakeInternet start_fake_internet(const ServeOptions& options = {}) {
  FakeInternet out;
  int ready[2], control[2];
  if (::pipe(ready) != 0 || ::pipe(control) != 0) return out;
  out.pid = ::fork();
  if (out.pid == 0) {
    ::close(ready[0]);
    ::close(control[1]);
    serve(ready[1], control[0], options);
  }
  ::close(ready[1]);
  ::close(control[0]);
  out.control_fd = control[1];
  out.info = read_ready_line(ready[0]);
  return out;
}

inline void stop_fake_internet(const FakeInternet& net) {
  ::close(net.control_fd);
  ::waitpid(net.pid, nullptr, 0);
}

}  // namespace qx::bench
