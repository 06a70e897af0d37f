// A game that prints as fast as it can, in the real window: the launcher as
// scripts/run builds it starts on a fresh data folder against the fake
// internet, with the console open; the bench presses "Launch Game" on a vanilla
// profile whose Java is a stand-in that prints 100-byte lines (or longer) on stdout and
// stderr at full speed for the given seconds, then one last line. Meanwhile it
// reads the resident memory of the launcher and of its web process, pings the
// window every 25 ms (GTK answers from its main loop: the longest wait of the
// loop), and presses an item of the sidebar every few seconds, timing until the
// screen shows the other screen (an idle window's press first, for reference).
// Targets: the launcher grows by at most 256 MB and its web process by at most
// 512 MB, and a press changes the screen within 3 s. A flood that takes either
// past 3 GB is cut there. The last picture of the window is written as a PPM
// file, to see the console end on the game's last line.
//
//   game_flood_bench [--launcher PATH] [--seconds N] [--line-bytes N]
//                                                       needs DISPLAY (Xvfb will do)
//
// PATH defaults to build-release/src/main/quarrix-client of the source folder.

// Before Xlib, whose macros (Status) would rename its types.
#include "db/app_db.h"
#include "fakenet/fakenet.h"
#include "platform/digest.h"

// clang-format off
#include "../support/x_window.h"
// clang-format on

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kWidth = 1280, kHeight = 800;
// Where the page's controls lie in the 1280 x 800 window.
constexpr int kLaunchX = 450, kLaunchY = 376;    // "Launch Game", the console open
constexpr int kConsoleX = 1099, kConsoleY = 23;  // the title bar's "Console"
struct NavItem {
  const char* name;
  int x, y;
};
constexpr NavItem kHome{"Home", 38, 98};
constexpr NavItem kSettings{"Settings", 38, 502};
constexpr double kCutMb = 3072;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "game_flood_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- memory ----

struct ProcInfo {
  pid_t ppid = 0;
  std::string comm;
  double rss_mb = 0;
};

std::map<pid_t, ProcInfo> processes() {
  std::map<pid_t, ProcInfo> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream status("/proc/" + std::string(e->d_name) + "/status");
    ProcInfo info;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) info.comm = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("PPid:", 0) == 0) info.ppid = static_cast<pid_t>(std::atoi(line.c_str() + 5));
      if (line.rfind("VmRSS:", 0) == 0) info.rss_mb = std::atof(line.c_str() + 6) / 1024.0;
    }
    out[pid] = info;
  }
  ::closedir(d);
  return out;
}

struct Memory {
  double launcher = 0;  // MB resident
  double web = 0;       // its web processes, summed
};

Memory memory_of(pid_t launcher) {
  const auto all = processes();
  Memory m;
  if (const auto it = all.find(launcher); it != all.end()) m.launcher = it->second.rss_mb;
  for (const auto& [pid, info] : all) {
    if (info.comm.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t p = info.ppid; p > 1;) {
      if (p == launcher) {
        m.web += info.rss_mb;
        break;
      }
      const auto up = all.find(p);
      if (up == all.end()) break;
      p = up->second.ppid;
    }
  }
  return m;
}

// ---- the fake internet's game version and the stand-in game ----

std::string sha1(const std::string& bytes) {
  return qx::sha1_hex(bytes);
}

void serve_version(qx::fakenet::Server& net) {
  const std::string client = "a stand-in client jar";
  const nlohmann::json version = {{"id", "1.21.11"},
                                  {"mainClass", "net.minecraft.client.main.Main"},
                                  {"downloads",
                                   {{"client",
                                     {{"url", "https://piston-data.mojang.com/client.jar"},
                                      {"sha1", sha1(client)},
                                      {"size", client.size()}}}}},
                                  {"libraries", nlohmann::json::array()}};
  const std::string version_text = version.dump();
  const nlohmann::json manifest = {{"versions",
                                    {{{"id", "1.21.11"},
                                      {"type", "release"},
                                      {"url", "https://piston-meta.mojang.com/v1/1.21.11.json"},
                                      {"sha1", sha1(version_text)}}}}};
  net.serve("piston-data.mojang.com", "/client.jar", client);
  net.serve("piston-meta.mojang.com", "/v1/1.21.11.json", version_text);
  net.serve("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", manifest.dump());
}

// Answers the launcher's probe as Java 21; as the game, prints 100-byte lines
// on both pipes without pause for `seconds`, then one last line.
std::string stand_in_java(const stdfs::path& work, int seconds, std::size_t line_bytes) {
  const auto path = work / "jdk21" / "bin" / "java";
  stdfs::create_directories(path.parent_path());
  std::string line = "[12:00:00] [Render thread/INFO]: ";
  line += std::string(std::max(line_bytes - 1, line.size()) - line.size(), 'x');
  std::ofstream(path) << "#!/bin/sh\n"
                         "if [ \"$1\" = -version ]; then\n"
                         "  echo 'openjdk version \"21.0.4\" 2024-07-16' >&2\n"
                         "  exit 0\n"
                         "fi\n"
                         "echo $$ > '"
                      << (work / "game.pid").string() << "'\nL='" << line
                      << "'\n"
                         "timeout "
                      << seconds << " yes \"$L\" &\ntimeout " << seconds
                      << " yes \"$L\" >&2 &\nwait\n"
                         "printf '\\n[flood] the game printed its last line\\n'\n"
                         "touch '"
                      << (work / "game.ended").string() << "'\nexit 0\n";
  ::chmod(path.c_str(), 0755);
  return path.string();
}

void seed_store(const stdfs::path& data, const std::string& java) {
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  auto db = qx::db::open_app_db();
  if (!db.ok()) die("store: " + db.message());
  qx::db::AccountRecord account;
  account.id = "offline_bench";
  account.type = "offline";
  account.username = "Steve";
  account.uuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";
  if (!qx::db::upsert_account(*db, account).ok()) die("cannot add the account");
  (void)qx::db::kv_set(*db, "active_account_id", account.id);
  for (auto profile : qx::db::list_profiles(*db)) {
    if (profile.modLoader != "vanilla" || profile.mcVersion != "1.21.11") continue;
    profile.javaPath = java;
    profile.ramMb = 512;
    if (!qx::db::upsert_profile(*db, profile).ok()) die("cannot save the profile");
    (void)qx::db::kv_set(*db, "active_profile_id", profile.id);
    return;
  }
  die("the store has no vanilla 1.21.11 profile");
}

// ---- the window ----

struct LauncherWindow {
  Display* dpy = nullptr;
  Window win = 0;
  int x = 0, y = 0;  // the window's origin on the screen
};

// A piece of the screen's content that only a change of screen changes (the
// item's own hover does not reach it, nor does the skin preview's motion).
std::vector<unsigned long> content(const LauncherWindow& s) {
  return qx::bench::screen_pixels(s.dpy, s.x + 100, s.y + 70, 320, 55);
}

// Presses the item and times until the screen shows another screen; negative
// when it did not within 20 s.
double press_item(const LauncherWindow& s, const NavItem& item) {
  // The last screen's entrance has ended: nothing moves there for 300 ms.
  auto before = content(s);
  for (auto quiet = Clock::now(), end = Clock::now() + 5s;
       Clock::now() < end && Clock::now() - quiet < 300ms;) {
    std::this_thread::sleep_for(20ms);
    if (auto now = content(s); now != before) {
      before = std::move(now);
      quiet = Clock::now();
    }
  }
  const auto pressed = Clock::now();
  qx::bench::press(s.dpy, s.x + item.x, s.y + item.y);
  while (Clock::now() - pressed < 20s) {
    if (content(s) != before) return Ms(Clock::now() - pressed).count();
    std::this_thread::sleep_for(5ms);
  }
  return -1;
}

void write_ppm(const LauncherWindow& s, const stdfs::path& path) {
  const auto px = qx::bench::screen_pixels(s.dpy, s.x, s.y, kWidth, kHeight);
  if (px.empty()) return;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  for (unsigned long p : px) {
    const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                         static_cast<char>(p & 0xFF)};
    out.write(rgb, 3);
  }
}

// Pings the window from a connection of its own until stopped; keeps every wait.
class MainLoopProbe {
 public:
  explicit MainLoopProbe(Window win) : win_(win) {
    thread_ = std::thread([this] { run(); });
  }
  ~MainLoopProbe() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // The longest wait between two instants (seconds since the probe began).
  double longest(double from_s, double to_s) const {
    std::lock_guard lock(mu_);
    double worst = 0;
    for (const auto& [at, wait] : waits_)
      if (at >= from_s && at <= to_s) worst = std::max(worst, wait);
    return worst;
  }
  double now_s() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  void run() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    long serial = 1;
    while (running_) {
      const double at = now_s();
      const auto wait = qx::bench::ping(dpy, win_, serial++, 60s);
      {
        std::lock_guard lock(mu_);
        waits_.emplace_back(at, wait ? wait->count() : 60000.0);
      }
      std::this_thread::sleep_for(25ms);
    }
    XCloseDisplay(dpy);
  }
  Window win_;
  const Clock::time_point start_ = Clock::now();
  std::atomic<bool> running_{true};
  mutable std::mutex mu_;
  std::vector<std::pair<double, double>> waits_;  // (sent at, wait in ms)
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string launcher = std::string(QX_SOURCE_DIR) + "/build-release/src/main/quarrix-client";
  int seconds = 30;
  std::size_t line_bytes = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--launcher") launcher = argv[i + 1];
    if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
    if (a == "--line-bytes") line_bytes = std::strtoul(argv[i + 1], nullptr, 10);
  }
  if (::access(launcher.c_str(), X_OK) != 0)
    die(launcher + " is not built (scripts/run builds it)");
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) die("needs DISPLAY");
  XSetErrorHandler(qx::bench::ignore_x_errors);

  char tmpl[] = "/tmp/qx-flood-bench-XXXXXX";
  const stdfs::path work = ::mkdtemp(tmpl);
  const stdfs::path home = work / "home", data = home / "data";
  stdfs::create_directories(data);
  seed_store(data, stand_in_java(work, seconds, line_bytes));

  qx::fakenet::Server net;
  serve_version(net);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("TMPDIR", (work / "tmp").c_str(), 1);
    stdfs::create_directories(work / "tmp");
    for (const char* v : {"HTTPS_PROXY", "https_proxy"}) ::setenv(v, net.proxy_url().c_str(), 1);
    ::setenv("SSL_CERT_FILE", net.ca_path().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto end_launcher = [&] {
    ::kill(-pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  };

  LauncherWindow s{dpy};
  for (auto end = Clock::now() + 60s; Clock::now() < end && !s.win;)
    if (const auto w = qx::bench::find_window(dpy, pid, kWidth, kHeight))
      s.win = *w;
    else
      std::this_thread::sleep_for(50ms);
  if (!s.win) {
    end_launcher();
    die("the launcher's window did not show");
  }
  std::tie(s.x, s.y) = qx::bench::window_origin(dpy, s.win);
  // The splash has gone once the sidebar's Home item is drawn and stays still.
  std::this_thread::sleep_for(6s);
  qx::bench::press(dpy, s.x + kConsoleX, s.y + kConsoleY);
  std::this_thread::sleep_for(1s);

  const double idle_press = press_item(s, kSettings);
  const double idle_back = press_item(s, kHome);
  std::this_thread::sleep_for(1s);
  Memory before{};
  for (int i = 0; i < 10; ++i) {
    const Memory m = memory_of(pid);
    before.launcher = std::max(before.launcher, m.launcher);
    before.web = std::max(before.web, m.web);
    std::this_thread::sleep_for(100ms);
  }

  MainLoopProbe probe(s.win);
  std::this_thread::sleep_for(2s);
  const double idle_loop = probe.longest(0, probe.now_s());
  qx::bench::press(dpy, s.x + kLaunchX, s.y + kLaunchY);
  for (auto end = Clock::now() + 60s; Clock::now() < end && !stdfs::exists(work / "game.pid");)
    std::this_thread::sleep_for(20ms);
  if (!stdfs::exists(work / "game.pid")) {
    write_ppm(s, work / "no-game.ppm");
    probe.stop();
    end_launcher();
    die("the game did not start (see " + (work / "no-game.ppm").string() + ")");
  }
  const double flood_from = probe.now_s();
  std::printf("the game floods for %d s with %zu-byte lines\n", seconds, line_bytes);
  std::fflush(stdout);

  Memory peak = before;
  std::vector<double> presses;
  std::atomic<bool> cut{false};
  double cut_at = 0;  // read once the sampler has ended
  std::atomic<bool> flooding{true};
  // Memory every 100 ms, on its own thread while presses wait.
  std::thread sampler([&] {
    const auto started = Clock::now();
    while (flooding) {
      const Memory m = memory_of(pid);
      peak.launcher = std::max(peak.launcher, m.launcher);
      peak.web = std::max(peak.web, m.web);
      if (!cut && (m.launcher > kCutMb || m.web > kCutMb)) {
        cut = true;  // the flood is ended here: the machine has to outlive the old build
        cut_at = std::chrono::duration<double>(Clock::now() - started).count();
        std::ifstream in(work / "game.pid");
        std::string game;
        in >> game;
        std::system(("pkill -P " + game).c_str());
      }
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto flood_end = Clock::now() + std::chrono::seconds(seconds);
  for (int n = 0; Clock::now() + 4s < flood_end && !cut; ++n) {
    std::this_thread::sleep_for(2s);
    presses.push_back(press_item(s, n % 2 == 0 ? kSettings : kHome));
  }
  for (auto end = Clock::now() + std::chrono::seconds(seconds + 120);
       Clock::now() < end && !stdfs::exists(work / "game.ended");)
    std::this_thread::sleep_for(50ms);
  const double flood_to = probe.now_s();
  // The window catches up with what is left.
  std::this_thread::sleep_for(5s);
  flooding = false;
  sampler.join();
  const double after_loop = probe.longest(flood_to + 2, probe.now_s());
  const double loop = probe.longest(flood_from, flood_to);
  probe.stop();
  const Memory after = memory_of(pid);
  write_ppm(s, work / "after-flood.ppm");
  end_launcher();

  const double worst_press =
      presses.empty() ? -1
      : std::any_of(presses.begin(), presses.end(), [](double p) { return p < 0; })
          ? -1
          : *std::max_element(presses.begin(), presses.end());
  std::printf("\n%-34s %10s %10s %10s %10s\n", "", "before", "peak", "growth", "target");
  std::printf("%-34s %8.0f MB %8.0f MB %8.0f MB %7s MB\n", "launcher resident", before.launcher,
              peak.launcher, peak.launcher - before.launcher, "256");
  std::printf("%-34s %8.0f MB %8.0f MB %8.0f MB %7s MB\n", "web process resident", before.web,
              peak.web, peak.web - before.web, "512");
  std::printf("%-34s %10.0f ms (idle: %.0f ms, after the flood: %.0f ms)\n",
              "longest wait of the main loop", loop, idle_loop, after_loop);
  std::printf("%-34s %10.0f ms (target 3000 ms; idle: %.0f / %.0f ms; %zu presses:",
              "slowest press", worst_press, idle_press, idle_back, presses.size());
  for (double p : presses) std::printf(" %.0f", p);
  std::printf(")\n");
  std::printf("after the flood: launcher %.0f MB, web process %.0f MB\n", after.launcher,
              after.web);
  if (cut) std::printf("CUT: past %.0f MB after %.1f s of flood\n", kCutMb, cut_at);
  std::printf("the window after the flood: %s\n", (work / "after-flood.ppm").c_str());
  return 0;
}
