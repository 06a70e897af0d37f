// Downloads a generated game version (a 25 MB client jar, 80 libraries, 4,000
// asset objects) from the fake internet through the HTTP engine at 48 in
// flight, verifying sizes and SHA-1 digests, then the same files with the curl
// command-line tool as the ceiling of what the fake internet can serve.
//
//   bench_download_version [--in-flight N] [--host-cap N] [--seed N]
//                          [--profile loopback|home|fast|mobile|all] [--protocol h1|h2|both]
//
// Per profile and protocol it prints, beside each time, the physical limit of
// the shaped network: the bytes over the link's bandwidth plus one round trip.

#include <sys/wait.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "downloads/download_window.h"
#include "downloads/game_client.h"
#include "fakenet/fakenet.h"
#include "fakenet/synthetic.h"
#include "platform/digest.h"
#include "platform/http/http.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock seconds on the monotonic clock since `t`.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// One run's figures; requests and connections are read from the fake server's log after it was
// cleared.
struct Run {
  double seconds = 0;
  std::size_t requests = 0;
  std::size_t connections = 0;
  std::size_t failures = 0;
};

Run run_engine(qx::fakenet::Server& net, const qx::fakenet::SyntheticVersion& v,
               std::size_t in_flight, long host_cap) {
  qx::http::EngineOptions options;
  // Caps how many connections the engine opens per host, taken from `--host-cap` or the engine's
  // default.
  options.max_connections_per_host = host_cap;
  qx::http::Engine engine(options);
  // Sends this engine's traffic to the fake server instead of the real hosts.
  net.route_engine(engine);
  qx::http::Client client(engine, qx::downloads::game_request_defaults());
  // Digests are checked off the engine thread, as the download tasks do.
  qx::QueueMainThread main;
  qx::Runtime runtime(main, 1, 4);

  qx::downloads::WindowCallbacks cb;
  // Called by the window for each file index; `finish` reports that file's outcome.
  cb.start = [&](std::size_t i, std::function<void(qx::Status)> finish) {
    const auto& f = v.files[i];
    qx::http::Request request = client.get(f.url());
    request.max_body_bytes = f.bytes->size();  // the client jar is past the default cap
    // `f` is captured by reference into `v.files`, which outlives the whole window.
    client.fetch(std::move(request), [&runtime, &f, finish](qx::Result<qx::http::Response> r) {
      asio::post(runtime.blocking(), [&f, finish, r = std::move(r)] {
        // A file passes only with status 200, the exact byte count and a matching SHA-1 hex;
        // anything else becomes "bad file".
        const bool ok = r && r->status == 200 && r->body.size() == f.bytes->size() &&
                        qx::Digest::hex(qx::DigestKind::Sha1, r->body) == f.sha1;
        finish(ok ? qx::ok() : qx::Status(qx::err("bad file")));
      });
    });
  };
  // Clears the log so the request and connection counts cover this run alone.
  net.clear_log();
  auto start = Clock::now();
  // Keeps up to `in_flight` files started at a time and returns one status per file.
  auto results = qx::downloads::run_download_window(runtime, v.files.size(), in_flight, cb);
  Run run;
  run.seconds = seconds_since(start);
  // Failures are counted per file here, whereas the curl run counts at most one.
  for (const auto& r : results) run.failures += r.ok() ? 0 : 1;
  run.requests = net.request_count();
  run.connections = net.connection_count();
  return run;
}

Run run_curl_tool(qx::fakenet::Server& net, const qx::fakenet::SyntheticVersion& v,
                  std::size_t in_flight, bool h2) {
  char dir[] = "/tmp/qx-bench-XXXXXX";
  // If the temporary folder cannot be made, an all-zero Run is returned.
  if (::mkdtemp(dir) == nullptr) return {};
  const std::string config = std::string(dir) + "/urls.txt";
  {
    std::ofstream out(config);
    // Every body goes to /dev/null, so curl's run includes no disk writes.
    for (const auto& f : v.files) out << "url = \"" << f.url() << "\"\noutput = \"/dev/null\"\n";
  }
  const std::string parallel = std::to_string(in_flight);
  // An empty host and port in --connect-to send every URL to the local fake server, while the
  // URL's name stays for TLS against the fake CA.
  const std::string connect_to = "::127.0.0.1:" + std::to_string(net.port());
  const std::string ca = net.ca_path().string();
  net.clear_log();
  auto start = Clock::now();
  // The fork happens after the clock starts, so curl's process start-up counts in its time.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("curl", "curl", "-s", "-S", "--no-progress-meter", "--fail", "-Z", "--parallel-max",
             parallel.c_str(), h2 ? "--http2" : "--http1.1", "--connect-to", connect_to.c_str(),
             "--cacert", ca.c_str(), "-K", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Run run;
  run.seconds = seconds_since(start);
  run.requests = net.request_count();
  run.connections = net.connection_count();
  // Any nonzero or abnormal exit counts as a single failure for the whole run.
  run.failures = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : 1;
  std::remove(config.c_str());
  ::rmdir(dir);
  return run;
}

// Throughput is in decimal MB/s; the ratio to the limit is printed only for a shaped network.
void print(const char* name, const Run& r, std::uint64_t bytes, double limit) {
  std::printf("  %-10s %8.3f s  %8.1f MB/s  %5zu requests  %3zu connections  %zu failed", name,
              r.seconds, static_cast<double>(bytes) / 1e6 / r.seconds, r.requests, r.connections,
              r.failures);
  if (limit > 0) std::printf("  %.2fx the limit", r.seconds / limit);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t in_flight = 48;
  long host_cap = qx::http::EngineOptions{}.max_connections_per_host;
  qx::fakenet::SyntheticOptions options;
  std::vector<std::string> profiles = {"loopback"};
  std::vector<bool> protocols = {false};  // false: HTTP/1.1, true: HTTP/2
  // Arguments are read as flag and value pairs; unknown flags are skipped.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    std::string v = argv[i + 1];
    if (a == "--in-flight") {
      in_flight = std::strtoul(v.c_str(), nullptr, 10);
    } else if (a == "--host-cap") {
      host_cap = std::strtol(v.c_str(), nullptr, 10);
    } else if (a == "--seed") {
      options.seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--profile") {
      profiles = v == "all" ? std::vector<std::string>{"loopback", "home", "fast", "mobile"}
                            : std::vector<std::string>{v};
      for (const auto& p : profiles)
        if (!qx::fakenet::Shaping::profile(p)) {
          std::fprintf(stderr, "unknown profile %s\n", p.c_str());
          return 2;
        }
    } else if (a == "--protocol") {
      if (v == "h1")
        protocols = {false};
      else if (v == "h2")
        protocols = {true};
      else if (v == "both")
        protocols = {false, true};
      else {
        std::fprintf(stderr, "--protocol takes h1, h2 or both\n");
        return 2;
      }
    }
  }

  // Times how long the version takes to generate, reported apart from the runs.
  auto gen_start = Clock::now();
  auto version = qx::fakenet::make_synthetic_version(options);
  qx::fakenet::Server net;
  qx::fakenet::serve_synthetic_version(net, version);
  std::printf(
      "synthetic version: %zu files, %.1f MB, generated in %.2f s; %zu in flight, host cap %ld\n",
      version.files.size(), static_cast<double>(version.total_bytes) / 1e6,
      seconds_since(gen_start), in_flight, host_cap);

  bool failed = false;
  for (const auto& name : profiles) {
    const auto shaping = *qx::fakenet::Shaping::profile(name);
    net.set_shaping(shaping);
    // The limit is all bits over the link rate plus one round trip: 200 MB at 100 Mbit/s gives 16
    // s, plus a 30 ms round trip, 16.03 s. An unshaped link gives 0, meaning no limit.
    const double limit = shaping.link_bits_per_second == 0
                             ? 0
                             : static_cast<double>(version.total_bytes) * 8 /
                                       static_cast<double>(shaping.link_bits_per_second) +
                                   std::chrono::duration<double>(shaping.rtt).count();
    for (bool h2 : protocols) {
      // "*" applies the protocol to every host on the fake server.
      net.set_protocols("*", h2 ? qx::fakenet::Protocols::http2 : qx::fakenet::Protocols::http1);
      // The engine runs first, then curl under the same shaping and protocol.
      Run engine = run_engine(net, version, in_flight, host_cap);
      Run tool = run_curl_tool(net, version, in_flight, h2);
      std::printf("%s, %s:", name.c_str(), h2 ? "HTTP/2" : "HTTP/1.1");
      if (limit > 0)
        std::printf(" physical limit %.3f s\n", limit);
      else
        std::printf(" no limit (unshaped)\n");
      print("engine", engine, version.total_bytes, limit);
      print("curl tool", tool, version.total_bytes, limit);
      std::printf("  ratio engine/curl tool: %.2f\n", engine.seconds / tool.seconds);
      // The mobile profile drops connections on purpose: failures there are
      // the point (this bench does not retry), elsewhere they are faults.
      if (name != "mobile" && (engine.failures > 0 || tool.failures > 0)) failed = true;
    }
  }
  // Exits with 1 if any run outside the mobile profile had a failure.
  return failed ? 1 : 0;
}
