// A 200 MiB staged build from the fake internet through the staged-build
// download (lookup, stream to disk, type and SHA-256 checks, rename), side by
// side with the curl tool fetching the same file over the same proxy and CA
// (curl -o, then sha256sum). Prints both times (best of three), the ratio and
// the peak memory growth of our side.
//
//   bench_update_download [--mib N]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "../support/forked_server.h"
#include "downloads/download_tracker.h"
#include "fakenet/fakenet.h"
#include "platform/digest.h"
#include "platform/events.h"
#include "platform/http/http.h"
#include "platform/site_config.h"
#include "updater/staged_build.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The lookup's downloadUrl and the URL curl fetches are both built from these two, so ours and
// curl ask for the same served file.
constexpr const char* kHost = "quarrix-client.example";
constexpr const char* kPath = "/downloads/staged/quarrix-client-bench.exe";

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// ru_maxrss is this process's high-water mark in kilobytes on Linux; it never falls, so the growth
// printed later is how far the downloads lift the peak above what setup had already reached.
long peak_rss_kb() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Events are counted, not kept: the bench measures the download, not a log.
class CountingSink final : public qx::EventSink {
 public:
  // Name and payload are dropped unread; only the number of calls is kept.
  void emit(const std::string&, nlohmann::ordered_json) override { ++count; }
  std::size_t count = 0;
};

// Child: serves the lookup and the build, announcing "PORT CA SHA".
void serve(const qx::bench::Announce& announce, std::size_t bytes) {
  qx::fakenet::Server net;
  // The body lives only in the forked child, so its bytes do not count in the parent's peak RSS.
  std::string body(bytes, '\0');
  // A fixed seed gives the same bytes, and so the same SHA-256, on every run; bytes is a whole
  // number of MiB, so the 8-byte steps fill all of it.
  std::mt19937_64 rng(42);
  for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(body.data() + i, &v, 8);
  }
  // Written after the random fill and before the digest, so the announced SHA covers these leading
  // ELF header bytes that the type check reads.
  std::memcpy(body.data(),
              "\x7F"
              "ELF\x02\x01\x01",
              7);
  const std::string sha = qx::sha256_hex(body);
  net.serve(kHost, kPath, std::make_shared<const std::string>(std::move(body)));
  const json answer = {{"platform", "linux"},
                       {"fileName", "quarrix-client-bench.exe"},
                       {"downloadUrl", std::string("https://") + kHost + kPath},
                       {"sha256", sha},
                       {"sizeBytes", bytes}};
  // Any by-sha path gets the same answer, whatever digest the client asks for.
  net.route(kHost, "/api/client/releases/by-sha/*",
            [answer](const qx::fakenet::Request&) { return qx::fakenet::Reply::json(answer); });
  // main splits this at the first and the last space, so a CA path with spaces still comes through
  // whole.
  announce(std::to_string(net.port()) + " " + net.ca_path().string() + " " + sha);
}

// Returns true only for a normal exit with status 0; a failed exec exits 127, and stdout goes to
// /dev/null so sha256sum's line is not printed.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 200;
  // Stops one short of argc, so a trailing "--mib" without a value is ignored; a later "--mib"
  // overrides an earlier one.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
  // For example, 200 MiB shifted by 20 is 209715200 bytes.
  const std::size_t bytes = mib << 20;

  char dir_template[] = "/tmp/qx-update-bench-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) return 1;
  const std::filesystem::path dir = dir_template;
  // Forked before the engine is made, so the child starts with no threads of this process.
  auto server =
      qx::bench::fork_server([&](const qx::bench::Announce& announce) { serve(announce, bytes); });
  const std::string& line = server.line;
  const auto a = line.find(' '), b = line.rfind(' ');
  // Rejects a line with no space or just one, e.g. "443 /tmp/ca.pem" has a equal to b.
  if (a == std::string::npos || a == b) return 1;
  const std::string port = line.substr(0, a), ca = line.substr(a + 1, b - a - 1),
                    sha = line.substr(b + 1);
  const std::string proxy = "http://127.0.0.1:" + port;

  ::setenv("HTTPS_PROXY", proxy.c_str(), 1);
  ::setenv("https_proxy", proxy.c_str(), 1);
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  qx::http::Engine engine;
  qx::downloads::DownloadTracker tracker;
  CountingSink events;
  const qx::SiteConfig site = qx::SiteConfig::from_url(std::string("https://") + kHost);
  const std::filesystem::path ours_dir = dir / "app-data";
  const std::filesystem::path curl_file = dir / "curl.exe";
  const std::string url = std::string("https://") + kHost + kPath;

  // Taken after setup, so the figure is the rise during the three rounds alone.
  const long rss_before = peak_rss_kb();
  double ours = 1e9, curl = 1e9;
  for (int round = 0; round < 3; ++round) {
    // Each round starts from an empty folder so every round downloads the whole build.
    std::filesystem::remove_all(ours_dir);
    const auto t0 = Clock::now();
    const auto saved =
        qx::updater::download_staged_build({events, tracker, engine, site, ours_dir}, sha);
    const double t_ours = seconds_since(t0);
    if (!saved.ok()) {
      std::printf("staged build failed: %s\n", saved.message().c_str());
      return 1;
    }
    ours = std::min(ours, t_ours);

    std::filesystem::remove(curl_file);
    const auto t1 = Clock::now();
    const bool got = run({"curl", "-s", "-S", "--fail", "--proxy", proxy, "--cacert", ca, "-o",
                          curl_file.string(), url});
    // Hashing is timed with curl's fetch so both sides include a SHA-256 pass; the digest is not
    // compared, only the exit status.
    const bool summed = got && run({"sha256sum", curl_file.string()});
    const double t_curl = seconds_since(t1);
    if (!summed) {
      std::printf("curl or sha256sum failed\n");
      return 1;
    }
    curl = std::min(curl, t_curl);
  }
  const long rss_after = peak_rss_kb();

  std::printf("staged build, %zu MiB, best of 3 over the fake internet's proxy\n", mib);
  std::printf("ours (system_download_staged_build)  %8.3f s\n", ours);
  std::printf("curl -o + sha256sum                  %8.3f s\n", curl);
  std::printf("ratio ours/curl: %.2f  (target <= 1.2)\n", ours / curl);
  std::printf("peak RSS %.1f MB, growth during the downloads %.1f MB (target < 64 MB)\n",
              rss_after / 1024.0, (rss_after - rss_before) / 1024.0);
  std::printf("events emitted: %zu\n", events.count);

  // The server is stopped before its temporary folder is removed.
  server.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
