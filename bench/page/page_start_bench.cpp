// Start to window mapped and to first paint: how long from exec until the
// 1280 x 800 window is mapped (a MapNotify on the root window), and until the
// screen first shows it painted in the splash's colour (#0B1020), for the
// real launcher and for a bare WebKitGTK window loading a one-element page
// from a custom scheme, measured alike (the root window read with XGetImage
// every 5 ms). Then the launcher behind a silent proxy (the fake internet
// holding every tunnel: it accepts and never answers), with and without
// SSL_CERT_FILE naming its authority: the first paint must not wait for the
// certificate checks of the page's hosts. Ten runs of each, alternating;
// prints the medians, their ratios, and the page's files as built and as
// stored in the executable.
//
// Both programs get the desktop bus this program was given: none when
// DBUS_SESSION_BUS_ADDRESS is unset (as on a bare X display), or one under
// `dbus-run-session -- page_start_bench`. Start-up must not wait on it.
//
//   page_start_bench [runs]        needs DISPLAY (an Xvfb screen will do)

// Before Xlib, whose macros (Status) would rename its types.
#include "fakenet/fakenet.h"

// clang-format off
#include "../support/x_window.h"
// clang-format on

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shell/embedded_page.h"
#include "platform/shell/page_assets.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Share of sampled screen pixels in the splash colour.
double splash_share(Display* dpy, Window root, int width, int height) {
  XImage* img = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!img) return 0;
  long hits = 0, seen = 0;
  for (int y = 0; y < height; y += 8)
    for (int x = 0; x < width; x += 8) {
      ++seen;
      if ((XGetPixel(img, x, y) & 0xFFFFFF) == 0x0B1020) ++hits;
    }
  XDestroyImage(img);
  return seen == 0 ? 0 : double(hits) / double(seen);
}

// Milliseconds from exec to the window's map and to its first painted frame;
// -1 for what did not come within 30 s.
struct StartTimes {
  double mapped = -1;
  double painted = -1;
};

// Whether a MapNotify seen since the last call was a window of the launcher's size.
bool window_mapped(Display* dpy) {
  bool mapped = false;
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type != MapNotify) continue;
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, ev.xmap.window, &a) && a.width == 1280 && a.height == 800)
      mapped = true;
  }
  return mapped;
}

// Variables to set; an empty value unsets one the bench was given.
using Env = std::vector<std::pair<std::string, std::string>>;

// Nothing reaches out: every request fails at once on a closed port.
const Env kClosedProxy = {{"HTTPS_PROXY", "http://127.0.0.1:9"},
                          {"https_proxy", "http://127.0.0.1:9"},
                          {"SSL_CERT_FILE", ""}};

// Starts `exe` in a fresh home with `env` and times its window.
StartTimes time_to_paint(Display* dpy, const std::string& exe, const Env& env) {
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, root, &attrs);
  // The window covers 1280 x 800 of the screen; a third of it painted is a frame.
  const double threshold = 0.33 * (1280.0 * 800.0) / (double(attrs.width) * attrs.height);
  while (splash_share(dpy, root, attrs.width, attrs.height) > 0.01)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last run's window is gone

  char tmpl[] = "/tmp/qx-page-bench-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  XSync(dpy, False);
  (void)window_mapped(dpy);  // the last run's events
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    for (const auto& [name, value] : env) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  StartTimes t;
  const auto since_start = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  while (Clock::now() - start < std::chrono::seconds(30)) {
    if (t.mapped < 0 && window_mapped(dpy)) t.mapped = since_start();
    if (splash_share(dpy, root, attrs.width, attrs.height) >= threshold) {
      t.painted = since_start();
      if (t.mapped < 0) t.mapped = t.painted;  // its map event was read with the frame
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fs::remove_all(home);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "page_start_bench: needs DISPLAY\n");
    return 2;
  }
  XSetErrorHandler(qx::bench::ignore_x_errors);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::printf("session bus: %s\n", bus && *bus ? bus : "none");
  // The silent proxy: it takes each connection and its CONNECT, and answers none.
  qx::fakenet::Server silent;
  silent.hold_connects();
  const Env behind_silent = {{"HTTPS_PROXY", silent.proxy_url()},
                             {"https_proxy", silent.proxy_url()},
                             {"SSL_CERT_FILE", ""}};
  Env behind_silent_with_ca = behind_silent;
  behind_silent_with_ca.back().second = silent.ca_path().string();

  std::vector<double> launcher_map, launcher_paint, bare_map, bare_paint;
  std::vector<double> silent_paint, silent_ca_paint;
  for (int i = 0; i < runs; ++i) {
    const StartTimes a = time_to_paint(dpy, QX_LAUNCHER_EXE, kClosedProxy);
    const StartTimes b = time_to_paint(dpy, QX_BARE_EXE, kClosedProxy);
    const StartTimes c = time_to_paint(dpy, QX_LAUNCHER_EXE, behind_silent);
    const StartTimes d = time_to_paint(dpy, QX_LAUNCHER_EXE, behind_silent_with_ca);
    // The launchers are gone: their held tunnels may close.
    silent.release_connects();
    silent.hold_connects();
    std::printf(
        "run %2d: launcher mapped %7.1f painted %7.1f ms   bare WebKitGTK mapped %7.1f painted "
        "%7.1f ms   silent proxy painted %7.1f ms, with SSL_CERT_FILE %7.1f ms\n",
        i + 1, a.mapped, a.painted, b.mapped, b.painted, c.painted, d.painted);
    std::fflush(stdout);
    for (const auto& [v, into] : {std::pair{a.mapped, &launcher_map},
                                  {a.painted, &launcher_paint},
                                  {b.mapped, &bare_map},
                                  {b.painted, &bare_paint},
                                  {c.painted, &silent_paint},
                                  {d.painted, &silent_ca_paint}})
      if (v >= 0) into->push_back(v);
  }
  const auto report = [](const char* what, double ours, double bare) {
    std::printf("median start to %s: launcher %.1f ms, bare %.1f ms, ratio %.2f (target <= 1.3)\n",
                what, ours, bare, bare > 0 ? ours / bare : 0.0);
  };
  report("window mapped", median(launcher_map), median(bare_map));
  report("first paint", median(launcher_paint), median(bare_paint));
  const double without_ca = median(silent_paint), with_ca = median(silent_ca_paint);
  std::printf(
      "median start to first paint behind a silent proxy: with SSL_CERT_FILE %.1f ms, without "
      "%.1f ms, ratio %.2f (target <= 1.1)\n",
      with_ca, without_ca, without_ca > 0 ? with_ca / without_ca : 0.0);

  qx::AssetSource assets(qx::embedded_page_assets());
  std::size_t raw_total = 0, stored_total = 0;
  std::printf("page files (raw / stored):\n");
  for (const auto& [key, stored] : assets.all_entries()) {
    auto raw = assets.get(key);
    const std::size_t raw_size = raw ? raw->size() : 0;
    raw_total += raw_size;
    stored_total += stored.size();
    std::printf("  %-48.*s %9zu %9zu\n", static_cast<int>(key.size()), key.data(), raw_size,
                stored.size());
  }
  std::printf("  %-48s %9zu %9zu\n", "total", raw_total, stored_total);
  XCloseDisplay(dpy);
  return 0;
}
