// Installs a synthetic game version (25 MB client, 80 libraries, 4,000 asset
// objects, real SHA-1s) from the fake internet over TLS, cold and warm, with our
// game-file code and, side by side in the same run, with the npm peer library
// and the curl tool; prints the times, their ratios, the physical limit of the
// shaped network, the TCP connections the server saw and the peak memory of
// each side. Every installed file is read back and checked against its SHA-1.
//
//   version_install_bench [--no-peer] [--profile loopback|home|fast|mobile|all]
//                         [--protocol h1|h2|both]
//
// The peer speaks HTTP/1.1 only: it runs on the HTTP/1.1 server of each profile,
// and the HTTP/2 rows compare with that figure. The fake internet runs in a
// child process (this program again, with --serve) so that its copy of the
// files does not count in our memory figure.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "install_sides.h"

namespace {

using namespace qx::bench;

// ---- the fake internet's process ----

// The server of one profile and protocol, in a fresh process: this program
// again, as `--serve PROFILE h1|h2 CURL_CONFIG`, which prints its ready line on
// its standard output and serves until its standard input closes.
std::optional<FakeInternet> start_server(const std::string& profile, bool h2,
                                         const std::string& curl_config) {
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  const char* argv[] = {"version_install_bench", "--serve",           profile.c_str(),
                        h2 ? "h2" : "h1",        curl_config.c_str(), nullptr};
  FakeInternet p;
  const int rc =
      posix_spawn(&p.pid, "/proc/self/exe", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(in[0]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  p.control_fd = in[1];
  p.info = read_ready_line(out[0]);
  if (p.info.is_discarded()) {
    stop_fake_internet(p);
    return std::nullopt;
  }
  return p;
}

// Reads back every file an install wrote and checks it against the digest that
// names it: the version's client jar and libraries, the asset index, each object.
struct Check {
  std::size_t files = 0;
  std::size_t bad = 0;  // missing or not matching
};

Check verify_install(const stdfs::path& root, const std::string& id) {
  Check c;
  auto check = [&c](const stdfs::path& path, const std::string& sha1) {
    ++c.files;
    auto bytes = qx::fs::read_file(path);
    if (!bytes.ok() || qx::sha1_hex(*bytes) != sha1) ++c.bad;
  };
  try {
    const json version =
        json::parse(qx::fs::read_file(root / "versions" / id / (id + ".json")).value_or("{}"));
    check(root / "versions" / id / (id + ".jar"), version.at("downloads").at("client").at("sha1"));
    for (const auto& lib : version.at("libraries")) {
      const auto& a = lib.at("downloads").at("artifact");
      check(root / "libraries" / a.at("path").get<std::string>(), a.at("sha1"));
    }
    const auto index_path =
        root / "assets/indexes" / (version.at("assetIndex").at("id").get<std::string>() + ".json");
    check(index_path, version.at("assetIndex").at("sha1"));
    const json index = json::parse(qx::fs::read_file(index_path).value_or("{}"));
    for (const auto& [name, object] : index.at("objects").items()) {
      const std::string hash = object.at("hash");
      check(root / "assets/objects" / hash.substr(0, 2) / hash, hash);
    }
  } catch (const json::exception&) {
    ++c.bad;  // a version file or index that cannot be read is a failed install
  }
  return c;
}

// ---- the curl tool ----

struct ToolRun {
  double ms = 0;
  bool ok = false;
};

ToolRun run_curl(const json& info, const std::string& config, bool h2) {
  const std::string connect_to = "::127.0.0.1:" + std::to_string(info["port"].get<int>());
  const std::string ca = info["ca"];
  const char* argv[] = {"curl", "-s", "-S", "--fail", "--parallel", "--parallel-max", "48",
                        h2 ? "--http2" : "--http1.1",
                        // As our kit and the peer do on a network that cuts connections.
                        "--retry", "4", "--retry-all-errors", "--connect-to", connect_to.c_str(),
                        "--cacert", ca.c_str(), "-K", config.c_str(), nullptr};
  ToolRun run;
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.ms = ms_since(start);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void row(const char* what, double ours, std::optional<double> peer) {
  std::printf("  %-26s %10.1f ms", what, ours);
  if (peer) std::printf(" %10.1f ms %8.2fx", *peer, *peer / ours);
  std::printf("\n");
}

// One line of the closing table.
struct Figures {
  std::string profile;
  bool h2 = false;
  double ours = 0;  // cold version + libraries + assets
  std::optional<double> curl;
  std::optional<double> peer;  // on HTTP/1.1 whatever the row's protocol
  double limit = 0;            // 0: unshaped
  Check ours_check;
  std::optional<Check> peer_check;
};

double physical_limit_ms(const std::string& profile, std::uint64_t bytes) {
  const auto shaping = *qx::fakenet::Shaping::profile(profile);
  if (shaping.link_bits_per_second == 0) return 0;
  return static_cast<double>(bytes) * 8 * 1000 / static_cast<double>(shaping.link_bits_per_second) +
         std::chrono::duration<double, std::milli>(shaping.rtt).count();
}

struct PeerRun {
  Times cold, warm;
  json stats;
  Check check;
};

PeerRun run_peer(const json& info, const stdfs::path& dir) {
  qx::http::Engine engine;
  engine.set_test_routing(routing(info));
  auto http = dl::download_client(engine);
  PeerRun p;
  stats(*http, "clear");
  p.cold = install_peer(info, dir);
  p.stats = stats(*http, "stats");
  p.check = verify_install(dir, info["id"]);
  p.warm = install_peer(info, dir);
  return p;
}

// Ours, the curl tool and (given) the peer on one server; prints the block of
// figures and answers the closing table's line.
Figures measure(const std::string& profile, bool h2, const json& info,
                const std::string& curl_config, const stdfs::path& dir,
                const std::optional<PeerRun>& peer_run) {
  std::printf("\n== %s, %s: physical limit ", profile.c_str(), h2 ? "HTTP/2" : "HTTP/1.1");
  Figures fig;
  fig.profile = profile;
  fig.h2 = h2;
  fig.limit = physical_limit_ms(profile, info["total_bytes"]);
  if (fig.limit > 0)
    std::printf("%.1f ms (%.1f MB over the link plus one round trip)\n", fig.limit,
                info["total_bytes"].get<double>() / 1e6);
  else
    std::printf("none (unshaped)\n");

  json ours_cold_stats, ours_stats_after;
  Times ours_cold, ours_warm;
  {
    qx::http::Engine engine;
    engine.set_test_routing(routing(info));
    qx::QueueMainThread main_thread;
    qx::Runtime runtime(main_thread);
    dl::DownloadEnv env{dl::download_client(engine), &runtime};
    stats(*env.http, "clear");
    ours_cold = install_ours(env, info, dir / "ours");
    ours_cold_stats = stats(*env.http, "stats");
    fig.ours_check = verify_install(dir / "ours", info["id"]);
    stats(*env.http, "clear");
    ours_warm = install_ours(env, info, dir / "ours");
    ours_stats_after = stats(*env.http, "stats");
  }
  struct rusage self {};
  ::getrusage(RUSAGE_SELF, &self);
  ours_cold.peak_kb = self.ru_maxrss;
  fig.ours = ours_cold.version + ours_cold.assets;

  const ToolRun tool = run_curl(info, curl_config, h2);
  if (tool.ok)
    fig.curl = tool.ms;
  else
    std::printf("curl tool FAILED\n");

  if (!ours_cold.ok || !ours_warm.ok)
    std::printf("ours FAILED: %s%s\n", ours_cold.error.c_str(), ours_warm.error.c_str());
  const bool peer = peer_run && peer_run->cold.ok && peer_run->warm.ok;
  if (peer_run && !peer)
    std::printf("peer FAILED: %s%s\n", peer_run->cold.error.c_str(), peer_run->warm.error.c_str());
  if (peer) {
    fig.peer = peer_run->cold.version + peer_run->cold.assets;
    fig.peer_check = peer_run->check;
  }
  const Times& peer_cold = peer ? peer_run->cold : ours_cold;
  const Times& peer_warm = peer ? peer_run->warm : ours_warm;

  std::printf("\n  %-26s %13s %13s %9s\n", "", "ours", peer ? (h2 ? "peer (h1)" : "peer") : "",
              peer ? "peer/ours" : "");
  auto p = [&](double v) { return peer ? std::optional<double>(v) : std::nullopt; };
  row("cold version + libraries", ours_cold.version, p(peer_cold.version));
  row("cold asset set", ours_cold.assets, p(peer_cold.assets));
  row("cold total", fig.ours, p(peer_cold.version + peer_cold.assets));
  if (fig.curl)
    std::printf("  %-26s %10.1f ms  (ours/curl %.2fx)\n", "curl tool, every file", *fig.curl,
                fig.ours / *fig.curl);
  row("warm version + libraries", ours_warm.version, p(peer_warm.version));
  row("warm asset set", ours_warm.assets, p(peer_warm.assets));
  std::printf("  %-26s %10.1f ms\n", "warm check of the objects", ours_warm.asset_set);
  std::printf("  %-26s %10.1f ms %10s %8.2fx  (check / stat, %zu files)\n",
              "stat() of as many files", ours_warm.stat_loop, "",
              ours_warm.asset_set / ours_warm.stat_loop, ours_warm.stat_files);
  std::printf("  files read back: ours %zu, %zu bad", fig.ours_check.files, fig.ours_check.bad);
  if (fig.peer_check)
    std::printf("; peer %zu, %zu bad", fig.peer_check->files, fig.peer_check->bad);
  std::printf("\n");

  auto host_conns = [](const json& s, const char* host) {
    return s.contains("hosts") && s["hosts"].contains(host) ? s["hosts"][host].get<int>() : 0;
  };
  std::printf(
      "  TCP connections (cold): ours %d to the asset host, %d in all, peak %d open",
      host_conns(ours_cold_stats, kAssetHost),
      [&] {
        int n = 0;
        const json hosts = ours_cold_stats.value("hosts", json::object());
        for (const auto& [h, v] : hosts.items()) n += v.get<int>();
        return n;
      }(),
      ours_cold_stats.value("peak", 0));
  if (peer) std::printf("; peer %d to the asset host", host_conns(peer_run->stats, kAssetHost));
  std::printf("\n  requests on the warm run: ours %d\n", ours_stats_after.value("requests", 0));
  std::printf("  peak memory (max RSS): ours %.1f MB", ours_cold.peak_kb / 1024.0);
  if (peer)
    std::printf(", peer %.1f MB",
                std::max(peer_run->cold.peak_kb, peer_run->warm.peak_kb) / 1024.0);
  std::printf("\n");
  if (peer)
    std::printf("  targets: cold asset set >= 4x faster than the peer: %.2fx; ",
                peer_cold.assets / ours_cold.assets);
  else
    std::printf("  targets: ");
  std::printf(
      "<= 48 asset-host connections: %d; warm check of present objects < 50 ms: %.1f ms, within "
      "3x of a stat() loop: %.2fx; peak memory < 150 MB: %.1f MB\n",
      host_conns(ours_cold_stats, kAssetHost), ours_warm.asset_set,
      ours_warm.asset_set / ours_warm.stat_loop, ours_cold.peak_kb / 1024.0);
  std::fflush(stdout);
  return fig;
}

void print_table(const std::vector<Figures>& rows) {
  std::printf(
      "\ncold version + libraries + assets (ms)\n"
      "  %-9s %-8s %9s %9s %11s %9s %10s %9s %10s  %s\n",
      "profile", "protocol", "ours", "curl", "peer (h1)", "limit", "ours/limit", "ours/curl",
      "peer/ours", "files bad (ours, peer)");
  // Figures that are missing (no peer, a failed tool, an unshaped network) are
  // negative and print as "-".
  auto cell = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, v < 0 ? "-" : "%.0f", v);
    return std::string(b);
  };
  auto ratio = [](double a, double b) {
    char out[32];
    std::snprintf(out, sizeof out, a < 0 || b <= 0 ? "-" : "%.2fx", a / b);
    return std::string(out);
  };
  for (const auto& r : rows) {
    const double limit = r.limit > 0 ? r.limit : -1;
    const double curl = r.curl.value_or(-1);
    const double peer = r.peer.value_or(-1);
    std::printf("  %-9s %-8s %9.0f %9s %11s %9s %10s %9s %10s  %zu, %s\n", r.profile.c_str(),
                r.h2 ? "HTTP/2" : "HTTP/1.1", r.ours, cell(curl).c_str(), cell(peer).c_str(),
                cell(limit).c_str(), ratio(r.ours, limit).c_str(), ratio(r.ours, curl).c_str(),
                ratio(peer, r.ours).c_str(), r.ours_check.bad,
                r.peer_check ? std::to_string(r.peer_check->bad).c_str() : "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--serve") {
    ServeOptions options;
    options.profile = argv[2];
    options.h2 = std::string(argv[3]) == "h2";
    options.curl_config = argv[4];
    serve(1, 0, options);
  }

  bool with_peer = stdfs::exists(stdfs::path(QUARRIX_BENCH_PEER_DIR) / "node_modules");
  std::vector<std::string> profiles = {"loopback"};
  std::vector<bool> protocols = {false};  // false: HTTP/1.1, true: HTTP/2
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--no-peer") {
      with_peer = false;
    } else if (a == "--profile" && !v.empty()) {
      profiles = v == "all" ? std::vector<std::string>{"loopback", "home", "fast", "mobile"}
                            : std::vector<std::string>{v};
      if (!qx::fakenet::Shaping::profile(profiles[0])) {
        std::fprintf(stderr, "unknown profile %s\n", v.c_str());
        return 2;
      }
      ++i;
    } else if (a == "--protocol" && (v == "h1" || v == "h2" || v == "both")) {
      protocols = v == "h1"   ? std::vector<bool>{false}
                  : v == "h2" ? std::vector<bool>{true}
                              : std::vector<bool>{false, true};
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: version_install_bench [--no-peer] [--profile "
                   "loopback|home|fast|mobile|all] [--protocol h1|h2|both]\n");
      return 2;
    }
  }

  const auto work =
      stdfs::temp_directory_path() / ("quarrix-version-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(work);
  const std::string curl_config = (work / "curl.txt").string();

  std::vector<Figures> table;
  bool printed_version = false;
  for (const auto& profile : profiles) {
    std::optional<PeerRun> peer_run;
    // The peer has no HTTP/2: it runs once per profile on an HTTP/1.1 server,
    // which the HTTP/2 rows compare with too. Run before the HTTP/2 rows when
    // there are no HTTP/1.1 ones.
    std::vector<bool> servers = protocols;
    if (with_peer && protocols == std::vector<bool>{true}) servers.insert(servers.begin(), false);
    for (bool h2 : servers) {
      auto server = start_server(profile, h2, curl_config);
      if (!server) {
        std::fprintf(stderr, "the fake internet did not start\n");
        return 1;
      }
      const json& info = server->info;
      if (!printed_version) {
        std::printf(
            "synthetic version %s: client %.1f MB, %d libraries (%.1f MB), %d assets (%.1f MB)\n",
            info["id"].get<std::string>().c_str(), info["jar_bytes"].get<double>() / 1048576.0,
            info["libraries"].get<int>(), info["library_bytes"].get<double>() / 1048576.0,
            info["assets"].get<int>(), info["asset_bytes"].get<double>() / 1048576.0);
        printed_version = true;
      }
      if (with_peer && !h2) peer_run = run_peer(info, work / (profile + "-peer"));
      if (std::find(protocols.begin(), protocols.end(), h2) != protocols.end())
        table.push_back(measure(profile, h2, info, curl_config,
                                work / (profile + (h2 ? "-h2" : "-h1")), peer_run));
      stop_fake_internet(*server);
      std::error_code ec;
      stdfs::remove_all(work / (profile + (h2 ? "-h2" : "-h1")), ec);
    }
    std::error_code ec;
    stdfs::remove_all(work / (profile + "-peer"), ec);
  }
  print_table(table);

  std::error_code ec;
  stdfs::remove_all(work, ec);
  bool bad = false;
  for (const auto& r : table) bad = bad || r.ours_check.bad > 0;
  return bad ? 1 : 0;
}
