// What page-sent values cost the back end once they are bounded:
//   (a) "profiles_save_hud" over a HUD file of 160,000 small modules (about
//       2.9 MB, under the file's 4 MiB cap), which the save merges with the
//       page's layout; with --list-scan also the merge step alone done as a
//       list of entries searched for every id, the way it was done before;
//   (b) a "versions_download" refused for its 10 MiB game version, the
//       "downloads_list" answer after it, then plain downloads of a small
//       version (client jar and 24 libraries from the fake internet): each
//       one's time, its "downloads:change" events (as the text the shell sends
//       the page) and its peak memory growth, and the resident set after three;
//   (c) "launcher_preflight_ignore" with 10,000 ids, then the same list with an
//       unknown id at its end, and a command right after each;
//   (d) a new profile's "profiles_save" with a 10 MiB lastPlayedAt, then a
//       settings save, a profile save and an offline account; then, on a fresh
//       store, profiles with 231 KiB HUD layouts saved until the store refuses
//       one for its size, and the same three saves after that refusal.
// Every case runs through the real command table in a child process whose
// peak resident set is reset first.
//
//   page_values_bench [--list-scan]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../support/child_figures.h"
#include "db/app_db.h"
#include "fakenet/fakenet.h"
#include "main/app_main.h"
#include "main/commands/command_table.h"
#include "minecraft/checks/preflight.h"
#include "minecraft/java/fake_java.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/http/http.h"
#include "platform/shell/headless/headless_shell.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kModules = 160'000;
constexpr const char* kSite = "https://quarrix-client.example";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The running back end as start-up builds it, in a data home of its own, with
// its engine routed to an in-process fake internet.
class Backend {
 public:
  explicit Backend(const stdfs::path& home) {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    ::setenv("TMPDIR", home.c_str(), 1);
    stdfs::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    auto db = qx::db::open_app_db();
    if (!db.ok()) die("the store did not open: " + db.message());
    const auto registered =
        qx::register_app_states(shell, std::make_shared<qx::db::AppDb>(std::move(*db)), app_, {},
                                qx::SiteConfig::from_url(kSite));
    if (!registered.ok()) die(registered.message());
    app_.dispatcher = std::make_unique<qx::ipc::Dispatcher>(qx::command_table(), shell, app_.states,
                                                            *app_.runtime);
    net.route_engine(*app_.states.get<qx::http::Engine>());
    shell.keep_call_history(false);
    shell.attach(*app_.dispatcher);
  }

  qx::db::AppDb& store() const { return *app_.states.get<qx::db::AppDb>(); }
  nlohmann::ordered_json call(const std::string& cmd, json args) {
    return shell.call(cmd, std::move(args), "main", std::chrono::minutes(10));
  }

  qx::fakenet::Server net;
  qx::HeadlessShell shell;

 private:
  qx::Application app_;
};

std::string module_id(std::size_t i) {
  char id[16];
  std::snprintf(id, sizeof id, "m%08zu", i);
  return id;
}

// ---- (a) the HUD merge ----

// The HUD file's text: 160,000 modules that hold only their id.
std::string big_hud_file() {
  std::string text = R"({"preset":"custom","modules":[)";
  for (std::size_t i = 0; i < kModules; ++i) {
    if (i != 0) text += ',';
    text += R"({"id":")" + module_id(i) + R"("})";
  }
  return text + "]}";
}

// The page's own layout: the default modules, three of them placed anew.
json page_layout(std::size_t from) {
  json modules = json::array();
  for (std::size_t i = 0; i < 42; ++i)
    modules.push_back({{"id", i < 3 ? module_id(from + i) : "page-" + std::to_string(i)},
                       {"enabled", true},
                       {"x", static_cast<double>(i) / 2}});
  return {{"preset", "custom"}, {"modules", modules}};
}

void hud_merge(const stdfs::path& home, bool list_scan) {
  std::printf("(a) profiles_save_hud over a HUD file of %zu modules\n", kModules);
  const std::string file_text = big_hud_file();
  std::printf("  the file: %.2f MB\n", file_text.size() / 1048576.0);
  // What is buffered must not be written again by the children.
  std::fflush(stdout);
  std::vector<double> times;
  unsigned long long growth = 0;
  for (int round = 0; round < 3; ++round) {
    const auto figures = qx::bench::measure_in_child_after([&] {
      auto backend = std::make_shared<Backend>(home / ("hud-" + std::to_string(round)));
      const auto listed = backend->call("profiles_list", json::object());
      const json profile = listed["value"]["profiles"][0];
      const stdfs::path file =
          stdfs::path(profile["gameDir"].get<std::string>()) / "config" / "quarrix-hud.json";
      if (!qx::fs::create_dirs(file.parent_path()).ok() ||
          !qx::fs::write_file(file, file_text).ok())
        die("cannot write " + file.string());
      const std::string id = profile["id"];
      return std::function<std::string()>([backend, id, file] {
        const auto saved =
            backend->call("profiles_save_hud", {{"profileId", id}, {"layout", page_layout(5)}});
        if (saved["ok"] != true) return saved.dump().substr(0, 300);
        const auto merged = json::parse(qx::fs::read_file(file).value_or("{}"));
        if (merged["modules"].size() != kModules + 39)
          return "merged into " + std::to_string(merged["modules"].size()) + " modules";
        return std::string();
      });
    });
    times.push_back(figures.seconds);
    growth = std::max(growth, figures.rss_kib);
  }
  std::printf(
      "  profiles_save_hud (read, merge, write):  %.3f s median of 3, peak growth %.1f MB\n",
      qx::bench::median(times), growth / 1024.0);
  std::fflush(stdout);
  if (!list_scan) return;

  // The merge step alone as it was done before: each id looked up in the list.
  const auto figures = qx::bench::measure_in_child([&] {
    const json file = json::parse(file_text);
    const json layout = page_layout(5);
    std::vector<std::pair<std::string, json>> entries;
    for (const json* list : {&file["modules"], &layout["modules"]})
      for (const json& element : *list) {
        std::string id = element["id"];
        const auto known = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry.first == id; });
        if (known != entries.end())
          known->second = element;
        else
          entries.emplace_back(std::move(id), element);
      }
    return entries.size() == kModules + 39 ? std::string() : std::string("wrong merge");
  });
  std::printf("  the merge step alone as a list scan (before): %.1f s\n", figures.seconds);
}

// ---- (b) a refused game version, then plain downloads ----

constexpr std::size_t kLibraries = 24;

// A small version: its file on disk, its client jar and libraries served.
void small_version(Backend& b, const stdfs::path& root) {
  const std::string jar(1 << 20, 'j');
  json libraries = json::array();
  for (std::size_t i = 0; i < kLibraries; ++i) {
    const std::string path = "org/example/lib" + std::to_string(i) + "/1.0/lib-1.0.jar";
    const std::string bytes(64 << 10, static_cast<char>('a' + i % 26));
    b.net.serve("libraries.minecraft.net", "/" + path, bytes);
    libraries.push_back({{"name", "org.example:lib" + std::to_string(i) + ":1.0"},
                         {"downloads",
                          {{"artifact",
                            {{"path", path},
                             {"url", "https://libraries.minecraft.net/" + path},
                             {"sha1", qx::sha1_hex(bytes)},
                             {"size", bytes.size()}}}}}});
  }
  b.net.serve("piston-data.mojang.com", "/client.jar", jar);
  const json version = {{"id", "1.21.11"},
                        {"downloads",
                         {{"client",
                           {{"url", "https://piston-data.mojang.com/client.jar"},
                            {"sha1", qx::sha1_hex(jar)},
                            {"size", jar.size()}}}}},
                        {"libraries", libraries}};
  const stdfs::path file = root / "versions/1.21.11/1.21.11.json";
  if (!qx::fs::create_dirs(file.parent_path()).ok() ||
      !qx::fs::write_file(file, version.dump()).ok())
    die("cannot write " + file.string());
}

void refused_then_plain(const stdfs::path& home) {
  std::printf("(b) a versions_download refused for a 10 MiB mcVersion, then plain downloads\n");
  std::fflush(stdout);
  const auto figures = qx::bench::measure_in_child_after([&] {
    auto backend = std::make_shared<Backend>(home / "downloads");
    Backend& b = *backend;
    const stdfs::path root = qx::db::get_settings(b.store()).minecraftRootDir;
    qx::testing::write_fake_java(home / "downloads/data/quarrix-client/java/jre21",
                                 "openjdk version \"21.0.5\"\nTemurin");
    small_version(b, root);
    auto events = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto event_bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
    b.shell.set_event_listener(
        [events, event_bytes](const std::string& name, const nlohmann::ordered_json& payload) {
          if (name != "downloads:change") return;
          ++*events;
          *event_bytes += payload.dump().size();
        });

    auto t = Clock::now();
    const auto refused = b.call("versions_download", {{"mcVersion", std::string(10 << 20, '1')}});
    std::printf("  refused in %.3f s: %s\n", seconds_since(t), refused.dump().c_str());
    b.shell.clear_events();
    const std::string listed = b.call("downloads_list", json::object()).dump();
    std::printf("  downloads_list after it: %zu bytes of reply, %llu downloads:change events\n",
                listed.size(), static_cast<unsigned long long>(events->load()));

    // Measured from here: three plain downloads, each of every file again.
    return std::function<std::string()>([backend, root, events, event_bytes] {
      for (int round = 1; round <= 3; ++round) {
        std::error_code ec;
        stdfs::remove_all(root / "libraries", ec);
        stdfs::remove(root / "versions/1.21.11/1.21.11.jar", ec);
        events->store(0);
        event_bytes->store(0);
        const auto t0 = Clock::now();
        const auto done = backend->call("versions_download",
                                        {{"mcVersion", "1.21.11"}, {"modLoader", "vanilla"}});
        const double s = seconds_since(t0);
        backend->shell.clear_events();
        if (done["ok"] != true) return done.dump().substr(0, 300);
        std::printf(
            "  plain download %d: %.3f s, %llu downloads:change events of %.1f KB in all, "
            "resident set now %.1f MB\n",
            round, s, static_cast<unsigned long long>(events->load()), event_bytes->load() / 1024.0,
            qx::bench::status_kib("VmRSS:") / 1024.0);
        std::fflush(stdout);
      }
      return std::string();
    });
  });
  std::printf("  the three plain downloads: %.3f s, peak growth %.1f MB\n", figures.seconds,
              figures.rss_kib / 1024.0);
}

// ---- (c) a long list of warnings to ignore ----

constexpr std::size_t kIgnoredIds = 10'000;

// A command right after another: what the page waits for next.
std::string timed(Backend& b, const std::string& cmd, json args, double& s) {
  const auto t = Clock::now();
  const auto reply = b.call(cmd, std::move(args));
  s = seconds_since(t);
  return reply.dump().substr(0, 160);
}

void long_ignore_list(const stdfs::path& home) {
  std::printf("(c) launcher_preflight_ignore with %zu ids\n", kIgnoredIds);
  std::fflush(stdout);
  const auto figures = qx::bench::measure_in_child_after([&] {
    auto backend = std::make_shared<Backend>(home / "ignore");
    json ids = json::array();
    for (std::size_t i = 0; i < kIgnoredIds; ++i)
      ids.push_back(qx::minecraft::kPreflightIds[i % qx::minecraft::kPreflightIds.size()]);
    return std::function<std::string()>([backend, ids]() mutable {
      double s = 0;
      double next = 0;
      std::string reply = timed(*backend, "launcher_preflight_ignore", {{"issueIds", ids}}, s);
      if (reply != R"({"ok":true,"value":null})") return reply;
      (void)timed(*backend, "settings_get", json::object(), next);
      std::printf("  %zu known ids: %.3f s, %s; settings_get right after: %.3f s\n", kIgnoredIds, s,
                  reply.c_str(), next);
      ids.push_back("not-a-warning");
      reply = timed(*backend, "launcher_preflight_ignore", {{"issueIds", ids}}, s);
      (void)timed(*backend, "settings_get", json::object(), next);
      std::printf("  the same and an unknown id at its end: %.3f s, %s; settings_get: %.3f s\n", s,
                  reply.c_str(), next);
      std::fflush(stdout);
      return std::string();
    });
  });
  std::printf("  both calls: %.3f s, peak growth %.1f MB\n", figures.seconds,
              figures.rss_kib / 1024.0);
}

// ---- (d) saves after a change the store refuses ----

constexpr std::size_t kLayoutNoteBytes = 231 << 10;

// What a reply says in a few words: "saved", or the sentence of its refusal.
std::string outcome(const nlohmann::ordered_json& reply) {
  if (reply["ok"] == true) return "saved";
  return reply.value("error", reply.dump()).substr(0, 120);
}

// A settings save, a profile save and an offline account, each timed.
void three_saves(Backend& b, const json& profile, const std::string& user) {
  const auto one = [&](const char* cmd, json args) {
    const auto t = Clock::now();
    const auto reply = b.call(cmd, std::move(args));
    std::printf("    %s: %.3f s, %s\n", cmd, seconds_since(t), outcome(reply).c_str());
  };
  std::printf("  then:\n");
  one("settings_save", {{"patch", {{"accentColor", user == "Steve" ? "#123456" : "#654321"}}}});
  json renamed = profile;
  renamed["name"] = "Renamed " + user;
  one("profiles_save", {{"profile", renamed}});
  one("accounts_add_offline", {{"username", user}});
  std::fflush(stdout);
}

// Runs `work` on a fresh back end's first profile in a child, then prints the
// figures of the whole.
void with_first_profile(const stdfs::path& home,
                        const std::function<void(Backend&, const json&)>& work) {
  const auto figures = qx::bench::measure_in_child_after([&] {
    auto backend = std::make_shared<Backend>(home);
    const json profile = backend->call("profiles_list", json::object())["value"]["profiles"][0];
    return std::function<std::string()>([backend, profile, &work] {
      work(*backend, profile);
      return std::string();
    });
  });
  std::printf("  in all: %.3f s, peak growth %.1f MB\n", figures.seconds, figures.rss_kib / 1024.0);
  std::fflush(stdout);
}

void refused_then_saves(const stdfs::path& home) {
  std::printf("(d) a new profile's profiles_save with a 10 MiB lastPlayedAt, then saves\n");
  std::fflush(stdout);
  with_first_profile(home / "refused", [](Backend& b, const json& profile) {
    json fresh = profile;
    fresh["id"] = "prof-new";
    fresh["lastPlayedAt"] = std::string(10 << 20, '2');
    const auto t = Clock::now();
    const auto first = b.call("profiles_save", {{"profile", fresh}});
    std::printf("  profiles_save: %.3f s, %s\n", seconds_since(t), outcome(first).c_str());
    three_saves(b, profile, "Steve");
  });

  std::printf("  on a fresh store, profiles with a %zu KiB HUD layout until one is refused:\n",
              kLayoutNoteBytes >> 10);
  std::fflush(stdout);
  with_first_profile(home / "full", [](Backend& b, const json& profile) {
    json big = profile;
    big["hudLayout"] = {{"preset", "custom"}, {"note", std::string(kLayoutNoteBytes, 'n')}};
    std::size_t added = 0;
    double last = 0;
    double s = 0;
    nlohmann::ordered_json reply;
    for (;; ++added) {
      big["id"] = "prof-big-" + std::to_string(added);
      const auto t = Clock::now();
      reply = b.call("profiles_save", {{"profile", big}});
      s = seconds_since(t);
      if (reply["ok"] != true) break;
      last = s;
    }
    struct stat st {};
    ::stat(b.store().path().c_str(), &st);
    std::printf(
        "  %zu saved (the last in %.3f s), store file %.2f MiB; the next refused in %.3f s: %s\n",
        added, last, st.st_size / 1048576.0, s, outcome(reply).c_str());
    three_saves(b, profile, "Alex");
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool list_scan = argc > 1 && std::strcmp(argv[1], "--list-scan") == 0;
  const stdfs::path home =
      stdfs::temp_directory_path() / ("qx-page-values-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(home);
  hud_merge(home, list_scan);
  refused_then_plain(home);
  long_ignore_list(home);
  refused_then_saves(home);
  std::error_code ec;
  stdfs::remove_all(home, ec);
  return 0;
}
