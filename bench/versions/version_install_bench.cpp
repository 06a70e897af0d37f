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

#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <string>

#include "install_sides.h"

namespace {

using namespace qx::bench;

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

  const FakeInternet net = start_fake_internet();
  const json& info = net.info;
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

  stop_fake_internet(net);
  std::error_code ec;
  stdfs::remove_all(work, ec);
  return 0;
}
