// The recorder's floating window while lines of the game's output arrive
// steadily: the launcher's start-up in the GTK shell with the embedded page, the
// floating window opened by the page's own call, then 100-byte lines emitted
// at a steady rate for a while with the main window shown, and again with it
// hidden (a hidden page draws no frame, so it answers its deliveries only after
// its wait). Prints the gaps between the floating window's deliveries (median,
// 99th percentile, largest) in both cases, and how many deliveries the main
// page took meanwhile. Target: the floating window's largest gap stays within
// a few frames, never the hidden page's wait (1 s).
//
//   hud_pace_bench [--seconds N] [--rate LINES_PER_SECOND]   needs DISPLAY (Xvfb will do)

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../support/page_window.h"
#include "../support/private_home.h"
#include "main/app_main.h"
#include "platform/build_info.h"
#include "platform/shell/gtk/gtk_shell.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Polls `expr` in the window's page until it is truthy or `limit` passes.
bool wait_page(qx::gtk::GtkShell& shell, const std::string& label, const std::string& expr,
               std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    auto r = shell.call_in_page(label, "return !!(" + expr + ");");
    if (r.ok() && *r == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Records in the page when each delivery starts: the first event a task hands
// its dispatcher.
constexpr const char* kRecordStarts = R"JS(
const page = window.__qxDispatch;
window.benchStarts = [];
let inDelivery = false;
window.__qxDispatch = (event, payload) => {
  if (!inDelivery) {
    inDelivery = true;
    window.benchStarts.push(performance.now());
    queueMicrotask(() => { inDelivery = false; });
  }
  if (page) page(event, payload);
};
return true;)JS";

struct Gaps {
  double median = 0, p99 = 0, largest = 0;
  std::size_t deliveries = 0;
};

Gaps gaps_since(qx::gtk::GtkShell& shell, const std::string& label, std::size_t from) {
  Gaps g;
  auto r =
      shell.call_in_page(label, "return window.benchStarts.slice(" + std::to_string(from) + ");");
  if (!r.ok() || !r->is_array()) return g;
  std::vector<double> starts = r->get<std::vector<double>>();
  g.deliveries = starts.size();
  std::vector<double> gaps;
  for (std::size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
  if (gaps.empty()) return g;
  std::sort(gaps.begin(), gaps.end());
  g.median = gaps[gaps.size() / 2];
  g.p99 = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
  g.largest = gaps.back();
  return g;
}

std::size_t delivered(qx::gtk::GtkShell& shell, const std::string& label) {
  auto r = shell.call_in_page(label, "return window.benchStarts.length;");
  return r.ok() && r->is_number() ? r->get<std::size_t>() : 0;
}

// Shows or hides the main window, as a player's desktop does when it is put away.
void show_main(qx::gtk::GtkShell& shell, bool shown) {
  std::promise<void> done;
  shell.post([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
      if (title && std::string(title) == qx::build::kProductName) {
        if (shown)
          gtk_widget_show(GTK_WIDGET(w->data));
        else
          gtk_widget_hide(GTK_WIDGET(w->data));
      }
    }
    g_list_free(all);
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  int rate = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoi(argv[i + 1]);
  }
  if (!std::getenv("DISPLAY") || seconds <= 0 || rate <= 0) {
    std::fprintf(stderr, "usage: hud_pace_bench [--seconds N] [--rate N]   (needs DISPLAY)\n");
    return 2;
  }
  const fs::path home = qx::bench::use_private_home("qx-hud-pace-bench");

  qx::bench::PageWindow window = qx::bench::make_page_window();
  auto* shell = window.shell;
  // Leaked like the shell: detached threads and tasks may still use it.
  auto* app = new qx::Application();

  std::string failure;
  Gaps shown_gaps, hidden_gaps;
  std::size_t main_shown = 0, main_hidden = 0;
  std::uint64_t emitted = 0;
  std::thread driver([&] {
    if (window.main_loaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      failure = "the page did not load";
    } else if (!wait_page(*shell, "main",
                          "document.querySelector('[data-testid=\"title-bar\"]')")) {
      failure = "the page did not start";
    } else if (!shell
                    ->call_in_page("main",
                                   "return JSON.parse(await "
                                   "window.webkit.messageHandlers.qxIpc.postMessage(JSON.stringify("
                                   "{cmd: 'recorder_set_floating_hud', args: {open: true}})));")
                    .ok() ||
               !wait_page(*shell, "recorder-hud",
                          "location.protocol === 'quarrix:' && window.__qxDispatch")) {
      failure = "the floating window did not open";
    } else if (!shell->call_in_page("main", kRecordStarts).ok() ||
               !shell->call_in_page("recorder-hud", kRecordStarts).ok()) {
      failure = "could not watch the pages";
    }
    // Steady lines for `seconds`, as a game's output reader emits them.
    const auto steady = [&] {
      const auto every = std::chrono::nanoseconds(1'000'000'000LL / rate);
      auto next = Clock::now();
      const auto end = next + std::chrono::seconds(seconds);
      std::string line(100, 'x');
      while (Clock::now() < end) {
        const std::string n = std::to_string(++emitted);
        line.replace(0, n.size(), n);
        shell->emit_line("launcher:log", line, emitted);
        next += every;
        std::this_thread::sleep_until(next);
      }
    };
    if (failure.empty()) {
      std::size_t hud_from = delivered(*shell, "recorder-hud");
      std::size_t main_from = delivered(*shell, "main");
      steady();
      shown_gaps = gaps_since(*shell, "recorder-hud", hud_from);
      main_shown = delivered(*shell, "main") - main_from;

      show_main(*shell, false);
      if (!wait_page(*shell, "main", "document.visibilityState === 'hidden'")) {
        failure = "the main page did not become hidden";
      } else {
        hud_from = delivered(*shell, "recorder-hud");
        main_from = delivered(*shell, "main");
        steady();
        hidden_gaps = gaps_since(*shell, "recorder-hud", hud_from);
        main_hidden = delivered(*shell, "main") - main_from;
      }
      show_main(*shell, true);
    }
    shell->exit_app();
  });
  (void)qx::run_app(*shell, qx::StartupEnv::system(), *app);
  driver.join();
  std::error_code ec;
  fs::remove_all(home, ec);
  if (!failure.empty()) {
    std::fprintf(stderr, "hud_pace_bench: %s\n", failure.c_str());
    return 1;
  }
  std::printf("%d s of 100-byte lines at %d a second (%llu in all)\n", seconds, rate,
              static_cast<unsigned long long>(emitted));
  std::printf("%-12s %-26s %-12s %-12s %-12s %s\n", "main window", "floating window deliveries",
              "median gap", "p99 gap", "largest gap", "main page deliveries");
  const auto row = [](const char* what, const Gaps& g, std::size_t main) {
    std::printf("%-12s %-26zu %-12.1f %-12.1f %-12.1f %zu\n", what, g.deliveries, g.median, g.p99,
                g.largest, main);
  };
  row("shown", shown_gaps, main_shown);
  row("hidden", hidden_gaps, main_hidden);
  std::printf("target: the largest gap with the main window hidden stays far below 1000 ms\n");
  return 0;
}
