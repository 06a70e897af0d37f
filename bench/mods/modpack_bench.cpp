// Modpack install, cold: a pack of 150 index files (20 KB to 4 MB, one of
// 40 MB; about 160 MB) and 300 override files, installed by `install_modpack`
// over TLS from the fake internet running in its own process, next to the
// physical limit: curl fetching the same archive and files in one process,
// one after another over reused connections, and curl with 6 in parallel.
//
//   bench_modpack
//
// Prints both times, the ratio and the installer's peak memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../support/forked_server.h"
#include "fakenet/fakenet.h"
#include "fakenet/modrinth.h"
#include "mods/modpack.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/http/http.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Wall time since `t` on the steady clock, in seconds as a fraction, so a jump of the system clock
// cannot skew a measurement.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Each byte is the low eight bits of one Mersenne Twister draw, so the same `n` and `seed` always
// give the same bytes, and each file's content is fixed by its index.
std::string bytes_of(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Child: serves the pack, announcing "PORT CA ARCHIVE-URL"; the files' URLs go
// to `list_path`.
void serve(const qx::bench::Announce& announce, const std::string& list_path) {
  qx::fakenet::Server net;
  qx::fakenet::FakeModrinth cat;
  json files = json::array();
  std::ofstream list(list_path);
  std::uint64_t total = 0;
  // A fixed seed makes the 150 sizes, and so the pack's total, the same on every run.
  std::mt19937 rng(7);
  // Log-uniform between 20 KB and 4 MB: many small jars, a few large ones.
  std::uniform_real_distribution<double> exponent(std::log(20.0 * 1024),
                                                  std::log(4.0 * 1024 * 1024));
  // Sizes are log-uniform: exp of a value drawn between ln(20480) and ln(4194304). For i == 75 the
  // ternary skips the draw, so later files take the draws that follow.
  for (int i = 0; i < 150; ++i) {
    const std::size_t n =
        i == 75 ? 40u * 1024 * 1024 : static_cast<std::size_t>(std::exp(exponent(rng)));
    std::string body = bytes_of(n, static_cast<std::uint32_t>(i));
    total += n;
    const std::string path = "mods/file-" + std::to_string(i) + ".jar";
    // The hash must be taken before `body` is moved into the server, which leaves it unusable.
    const std::string sha1 = qx::sha1_hex(body);
    const std::string url = cat.serve_file("/data/bench/" + path, std::move(body));
    files.push_back({{"path", path}, {"hashes", {{"sha1", sha1}}}, {"downloads", {url}}});
    // One URL per line; run_curl reads this file back to fetch the same files.
    list << url << "\n";
  }
  json overrides = json::object();
  // Thirty files per folder, o0 to o9. Sizes cycle through 1, 2, 3 and 4 KB; for example, i = 5
  // gives 2048 bytes of 'f'.
  for (int i = 0; i < 300; ++i)
    overrides["config/o" + std::to_string(i / 30) + "/f" + std::to_string(i) + ".txt"] =
        std::string(1024 + (i % 4) * 1024, 'a' + i % 26);
  json index = {{"formatVersion", 1},
                {"name", "Bench Pack"},
                {"dependencies", {{"minecraft", "1.21.11"}}},
                {"files", files}};
  const std::string archive = qx::fakenet::build_mrpack(index, overrides, json::object());
  cat.add_project({{"project_id", "BENCH"}, {"slug", "bench"}, {"project_type", "modpack"}});
  json version = cat.add_version(
      {{"id", "b1"},
       {"project_id", "BENCH"},
       {"version_type", "release"},
       {"game_versions", {"1.21.11"}},
       {"loaders", {"fabric"}},
       {"files", {{{"filename", "bench.mrpack"}, {"primary", true}, {"content", archive}}}}});
  cat.install(net);
  const std::string archive_url = version["files"][0]["url"].get<std::string>();
  // Closing flushes the list before the announcement, so the parent never reads a partial
  // urls.txt.
  list.close();
  std::fprintf(stderr, "pack: 150 files, %.1f MB; archive %.1f KB\n", total / 1e6,
               archive.size() / 1e3);
  // Space-separated; main splits this line at its first and last spaces.
  announce(std::to_string(net.port()) + " " + net.ca_path().string() + " " + archive_url);
}

double run_curl(const std::string& port, const std::string& ca, const std::string& archive,
                const std::string& list_path, const std::string& dir, bool parallel) {
  // Each entry in the config fetches one URL to /dev/null: the archive first, then every file.
  // This matches the installer's downloads without any disk writes.
  const std::string config = dir + "/curl.txt";
  {
    std::ofstream out(config);
    std::ifstream in(list_path);
    out << "url = \"" << archive << "\"\noutput = \"/dev/null\"\n";
    for (std::string url; std::getline(in, url);)
      out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  // Sends every host and port to the local server, so the URLs keep their hostnames and TLS is
  // checked against the fake CA.
  const std::string connect_to = "::127.0.0.1:" + port;
  // The clock starts before fork, so curl's start-up and TLS setup count toward its time.
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (parallel)
      ::execlp("curl", "curl", "-s", "-S", "--no-progress-meter", "--fail", "-Z", "--parallel-max",
               "6", "--connect-to", connect_to.c_str(), "--cacert", ca.c_str(), "-K",
               config.c_str(), static_cast<char*>(nullptr));
    else
      ::execlp("curl", "curl", "-s", "-S", "--fail", "--connect-to", connect_to.c_str(), "--cacert",
               ca.c_str(), "-K", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double s = seconds_since(start);
  // A failure is only reported; the time is still returned and printed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("curl failed\n");
  return s;
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/qx-modpack-bench-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) return 1;
  const std::string dir = dir_template;
  const std::string list_path = dir + "/urls.txt";
  auto server = qx::bench::fork_server(
      [&](const qx::bench::Announce& announce) { serve(announce, list_path); });
  const std::string& line = server.line;
  // The CA path sits between the first and last spaces.
  const auto a = line.find(' '), b = line.rfind(' ');
  if (a == std::string::npos) return 1;
  const std::string port = line.substr(0, a), ca = line.substr(a + 1, b - a - 1),
                    archive = line.substr(b + 1);

  // Both curl runs finish before the installer starts, so they do not share the server with it.
  const double seq = run_curl(port, ca, archive, list_path, dir, false);
  const double par = run_curl(port, ca, archive, list_path, dir, true);

  ::setenv("HTTPS_PROXY", ("http://127.0.0.1:" + port).c_str(), 1);
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  double ours = 0;
  bool ok = false;
  {
    qx::http::Engine engine;
    qx::mods::ModpackOptions options;
    options.temp_dir = dir;
    auto start = Clock::now();
    auto pack = qx::mods::install_modpack(engine, dir + "/root", "bench", "Bench", options);
    ours = seconds_since(start);
    // Success requires exactly 150 downloads and 300 extracted overrides, not just an ok result.
    ok = pack.ok() && pack->modsInstalled == 150 && pack->overridesExtracted == 300;
    if (!pack.ok()) std::printf("install failed: %s\n", pack.message().c_str());
  }
  // On Linux ru_maxrss is in KiB and covers this process only, not curl or the server. It is the
  // peak over the whole run, and the installer runs here.
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);

  std::printf("install_modpack     %8.3f s  (%s)\n", ours,
              ok ? "150 files, 300 overrides" : "FAILED");
  std::printf("curl sequential     %8.3f s\n", seq);
  std::printf("curl 6 in parallel  %8.3f s\n", par);
  // For example, sequential curl at 2.0 s sets the target at 1.3 × 2.0 + 0.150 = 2.75 s.
  std::printf("ratio ours/curl sequential: %.2f  (target: <= 1.3 x curl + 0.150 s = %.3f s)\n",
              ours / seq, 1.3 * seq + 0.150);
  std::printf("installer peak memory: %.1f MB (target < 64 MB)\n", ru.ru_maxrss / 1024.0);

  server.stop();
  (void)qx::fs::remove_all(dir);
  // Only the install decides the exit status; a curl failure does not.
  return ok ? 0 : 1;
}
