// The fake internet as a program, for browser tests and benchmarks.
//
//   fakenet-server [--fixtures DIR] [--synthetic-version] [--modrinth FILE] [--stdin]
//                  [--profile loopback|home|fast|mobile] [--protocol [HOST=]h1|h2|both]...
//
// Serves DIR/<host>/<path> for every host (a path ending in "/" or naming a
// folder gets the folder's index.html), to any origin (the page loads skins and
// heads with CORS), and with --synthetic-version the generated game version of
// the benchmark.
// --modrinth FILE serves a fake catalogue read from a JSON file:
//   {"projects": [search hits], "versions": [version objects, files with "content"],
//    "manifest": [["1.21.11", "release"], ...]}   (the game's version manifest, optional)
// When ready it prints one JSON line:
//   {"address":"127.0.0.1:PORT","port":PORT,"proxy":"http://127.0.0.1:PORT","ca":"/tmp/.../ca.pem"}
// (plus "syntheticVersion", the URL of the generated version file, when asked)
// and runs until SIGINT or SIGTERM (or its standard input closes, with --stdin).
// --profile shapes the network (round trips, bandwidth, dropped connections);
// --protocol sets what every host (or HOST alone) speaks over TLS, HTTP/1.1
// when not given.
//
// With --stdin it also reads commands, one a line, and answers each with a line
// "ok" (or "error: ..." for a line it cannot read):
//   fault HOST PATH KIND [ARG...]   the next request to HOST PATH takes the fault
//                                   KIND: status CODE | delay MS | drop | reset | stall BYTES |
//                                   truncate BYTES | corrupt | trickle BYTES MS
//   clear                           forgets every fault not yet taken
//   requests                        answers one line instead of "ok": the requests
//                                   so far as a JSON array of {method, host, target, body}
//   log                             answers one JSON line instead of "ok": per host, the
//                                   requests by protocol, those through a tunnel and the
//                                   connections they came on; then forgets the log

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakenet/fakenet.h"
#include "fakenet/modrinth.h"
#include "fakenet/synthetic.h"
#include "platform/fs.h"
#include "platform/result.h"
#include "platform/safe_path.h"

namespace {

void usage() {
  std::fprintf(
      stderr,
      "usage: fakenet-server [--fixtures DIR] [--synthetic-version] [--modrinth FILE] "
      "[--stdin] [--profile loopback|home|fast|mobile] [--protocol [HOST=]h1|h2|both]...\n");
}

std::string content_type_for(const std::string& path) {
  auto ends = [&](const char* s) { return path.size() >= std::strlen(s) && path.ends_with(s); };
  if (ends(".json")) return "application/json";
  if (ends(".html")) return "text/html";
  if (ends(".txt")) return "text/plain";
  if (ends(".jar") || ends(".zip")) return "application/java-archive";
  if (ends(".png")) return "image/png";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

std::optional<std::uint64_t> number(const std::vector<std::string>& words, std::size_t i) {
  if (i >= words.size() || words[i].empty() ||
      words[i].find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(words[i]);
}

// What a suite needs to tell how its calls travelled, without the bodies.
nlohmann::json log_summary(qx::fakenet::Server& net) {
  nlohmann::json hosts = nlohmann::json::object();
  std::map<std::string, std::set<std::uint64_t>> connections;
  for (const auto& r : net.requests()) {
    auto& h = hosts[r.host];
    if (!h.contains("requests"))
      h = {{"requests", 0}, {"protocols", nlohmann::json::object()}, {"viaProxy", 0}};
    h["requests"] = h["requests"].get<int>() + 1;
    h["protocols"][r.protocol] = h["protocols"].value(r.protocol, 0) + 1;
    if (r.via_proxy) h["viaProxy"] = h["viaProxy"].get<int>() + 1;
    connections[r.host].insert(r.connection_id);
  }
  for (const auto& [host, ids] : connections) hosts[host]["connections"] = ids.size();
  net.clear_log();
  return hosts;
}

qx::Status run_command(qx::fakenet::Server& net, const std::string& line) {
  namespace fault = qx::fakenet::fault;
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  if (w.size() == 1 && w[0] == "clear") {
    net.clear_scripts();
    return {};
  }
  if (w.size() < 4 || w[0] != "fault") return qx::err("expected: fault HOST PATH KIND [ARG...]");
  const std::string& kind = w[3];
  auto a = number(w, 4);
  auto b = number(w, 5);
  qx::fakenet::Fault f;
  if (kind == "status" && a)
    f = fault::status(static_cast<int>(*a));
  else if (kind == "delay" && a)
    f = fault::delay(qx::fakenet::Millis(*a));
  else if (kind == "drop")
    f = fault::drop();
  else if (kind == "reset")
    f = fault::reset();
  else if (kind == "stall" && a)
    f = fault::stall_after(*a);
  else if (kind == "truncate" && a)
    f = fault::truncate_after(*a);
  else if (kind == "corrupt")
    f = fault::corrupt();
  else if (kind == "trickle" && a && b)
    f = fault::trickle(*a, qx::fakenet::Millis(*b));
  else
    return qx::err("unknown fault or missing argument: " + kind);
  net.script(w[1], w[2], {f});
  return {};
}

std::string answer_line(qx::fakenet::Server& net, const std::string& line) {
  if (line == "requests") {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& r : net.requests())
      all.push_back(
          {{"method", r.method}, {"host", r.host}, {"target", r.target}, {"body", r.body}});
    return all.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (line == "log") return log_summary(net).dump();
  auto answer = run_command(net, line);
  return answer.ok() ? std::string("ok") : "error: " + answer.message();
}

// Reads commands from the standard input on a thread of its own, until the
// input closes (then it ends the process with SIGTERM, as the parent asked) or
// stop() wakes it.
class StdinCommands {
 public:
  explicit StdinCommands(qx::fakenet::Server& net) : net_(net) {}
  ~StdinCommands() { stop(); }
  StdinCommands(const StdinCommands&) = delete;
  StdinCommands& operator=(const StdinCommands&) = delete;

  bool start() {
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return false;
    reader_ = std::thread([this] { read_commands(); });
    return true;
  }

  void stop() {
    if (!reader_.joinable()) return;
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof(one));
    reader_.join();
    ::close(wake_);
    wake_ = -1;
  }

 private:
  // A command is a short line; one longer than this is no command.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  void read_commands() {
    std::string pending;
    bool overlong = false;
    for (;;) {
      pollfd p[2] = {{0, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents) return;  // main is leaving: no signal needed
      char buf[4096];
      ssize_t n = ::read(0, buf, sizeof(buf));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::cout << (std::exchange(overlong, false) ? "error: line too long"
                                                     : answer_line(net_, line))
                  << std::endl;
      }
      if (pending.size() > kMaxLine) {  // the rest of this line is dropped as it comes
        pending.clear();
        overlong = true;
      }
    }
    ::kill(::getpid(), SIGTERM);
  }

  qx::fakenet::Server& net_;
  int wake_ = -1;
  std::thread reader_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures;
  std::string modrinth;
  bool synthetic = false;
  bool watch_stdin = false;
  std::optional<qx::fakenet::Shaping> shaping;
  std::vector<std::pair<std::string, qx::fakenet::Protocols>> protocols;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--fixtures" && i + 1 < argc) {
      fixtures = argv[++i];
    } else if (a == "--modrinth" && i + 1 < argc) {
      modrinth = argv[++i];
    } else if (a == "--synthetic-version") {
      synthetic = true;
    } else if (a == "--profile" && i + 1 < argc) {
      shaping = qx::fakenet::Shaping::profile(argv[++i]);
      if (!shaping) {
        usage();
        return 2;
      }
    } else if (a == "--protocol" && i + 1 < argc) {
      std::string v = argv[++i];
      auto eq = v.find('=');
      std::string host = eq == std::string::npos ? "*" : v.substr(0, eq);
      std::string name = eq == std::string::npos ? v : v.substr(eq + 1);
      if (name == "h1")
        protocols.emplace_back(host, qx::fakenet::Protocols::http1);
      else if (name == "h2")
        protocols.emplace_back(host, qx::fakenet::Protocols::http2);
      else if (name == "both")
        protocols.emplace_back(host, qx::fakenet::Protocols::both);
      else {
        usage();
        return 2;
      }
    } else if (a == "--stdin") {
      watch_stdin = true;
    } else {
      usage();
      return 2;
    }
  }

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  qx::fakenet::Server net;
  if (shaping) net.set_shaping(*shaping);
  for (const auto& [host, p] : protocols) net.set_protocols(host, p);
  if (!fixtures.empty()) {
    net.route("*", "/*", [fixtures](const qx::fakenet::Request& r) {
      std::string rel = r.host + r.path;
      if (rel.ends_with("/")) rel += "index.html";
      auto path = qx::join_inside(fixtures, rel);
      if (!path) return qx::fakenet::Reply::not_found();
      // Services answer both /a and /a/b; on disk /a is then a folder holding its own answer.
      if (qx::fs::is_dir(*path)) *path /= "index.html";
      auto bytes = qx::fs::read_file(*path);
      if (!bytes) return qx::fakenet::Reply::not_found();
      auto reply = qx::fakenet::Reply::text(200, std::move(*bytes), content_type_for(r.path));
      reply.headers.set("Access-Control-Allow-Origin", "*");
      return reply;
    });
  }
  if (!modrinth.empty()) {
    auto text = qx::fs::read_file(modrinth);
    nlohmann::json catalogue = text ? nlohmann::json::parse(*text, nullptr, false)
                                    : nlohmann::json(nlohmann::json::value_t::discarded);
    if (!catalogue.is_object()) {
      std::fprintf(stderr, "fakenet-server: cannot read the catalogue %s\n", modrinth.c_str());
      return 2;
    }
    qx::fakenet::FakeModrinth::from_json(catalogue).install(net);
    if (catalogue.contains("manifest")) {
      std::vector<std::pair<std::string, std::string>> releases;
      for (const auto& e : catalogue["manifest"])
        releases.emplace_back(e.at(0).get<std::string>(), e.at(1).get<std::string>());
      qx::fakenet::serve_game_manifest(net, qx::fakenet::game_manifest(releases));
    }
  }
  std::string version_url;
  if (synthetic) {
    auto version = qx::fakenet::make_synthetic_version();
    qx::fakenet::serve_synthetic_version(net, version);
    version_url = version.version_json.url();
  }

  nlohmann::json ready = {{"address", net.address()},
                          {"port", net.port()},
                          {"proxy", net.proxy_url()},
                          {"ca", net.ca_path().string()}};
  if (!version_url.empty()) ready["syntheticVersion"] = version_url;
  std::cout << ready.dump() << std::endl;

  // Ends on a signal or when the parent closes our input; joined before the
  // server goes.
  StdinCommands commands(net);
  if (watch_stdin && !commands.start()) {
    std::fprintf(stderr, "fakenet-server: cannot watch the standard input\n");
    return 2;
  }
  int sig = 0;
  sigwait(&set, &sig);
  commands.stop();
  return 0;
}
