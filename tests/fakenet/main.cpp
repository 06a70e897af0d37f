// The fake internet as a program, for browser tests and benchmarks.
//
//   fakenet-server [--fixtures DIR] [--synthetic-version] [--modrinth FILE] [--stdin]
//
// Serves DIR/<host>/<path> for every host (paths ending in "/" get index.html),
// and with --synthetic-version the generated game version of the benchmark.
// --modrinth FILE serves a fake catalogue read from a JSON file:
//   {"projects": [search hits], "versions": [version objects, files with "content"],
//    "manifest": [["1.21.11", "release"], ...]}   (the game's version manifest, optional)
// When ready it prints one JSON line:
//   {"address":"127.0.0.1:PORT","port":PORT,"proxy":"http://127.0.0.1:PORT","ca":"/tmp/.../ca.pem"}
// (plus "syntheticVersion", the URL of the generated version file, when asked)
// and runs until SIGINT or SIGTERM (or its standard input closes, with --stdin).

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "fakenet/fakenet.h"
#include "fakenet/modrinth.h"
#include "fakenet/synthetic.h"
#include "platform/fs.h"
#include "platform/safe_path.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: fakenet-server [--fixtures DIR] [--synthetic-version] [--modrinth FILE] "
               "[--stdin]\n");
}

std::string content_type_for(const std::string& path) {
  auto ends = [&](const char* s) { return path.size() >= std::strlen(s) && path.ends_with(s); };
  if (ends(".json")) return "application/json";
  if (ends(".html")) return "text/html";
  if (ends(".txt")) return "text/plain";
  if (ends(".jar") || ends(".zip")) return "application/java-archive";
  return "application/octet-stream";
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures;
  std::string modrinth;
  bool synthetic = false;
  bool watch_stdin = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--fixtures" && i + 1 < argc) {
      fixtures = argv[++i];
    } else if (a == "--modrinth" && i + 1 < argc) {
      modrinth = argv[++i];
    } else if (a == "--synthetic-version") {
      synthetic = true;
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
  if (!fixtures.empty()) {
    net.route("*", "/*", [fixtures](const qx::fakenet::Request& r) {
      std::string rel = r.host + r.path;
      if (rel.ends_with("/")) rel += "index.html";
      auto path = qx::join_inside(fixtures, rel);
      if (!path) return qx::fakenet::Reply::not_found();
      auto bytes = qx::fs::read_file(*path);
      if (!bytes) return qx::fakenet::Reply::not_found();
      return qx::fakenet::Reply::text(200, std::move(*bytes), content_type_for(r.path));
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

  if (watch_stdin) {
    // Ends on a signal or when the parent closes our input.
    std::thread([] {
      char buf[256];
      while (::read(0, buf, sizeof(buf)) > 0) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
