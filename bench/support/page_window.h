#pragma once
// The GTK shell with the embedded page, as start-up makes it, for benchmarks
// that run the launcher in their own process: made on the thread that will run
// the loop, and leaked like the product's (detached threads and tasks may
// still use it), with what it serves.

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "platform/shell/embedded_page.h"
#include "platform/shell/gtk/gtk_shell.h"

namespace qx::bench {

struct PageWindow {
  gtk::GtkShell* shell = nullptr;
  std::future<void> main_loaded;  // ready once the main window's page has loaded
};

inline PageWindow make_page_window() {
  auto* assets = new AssetSource(embedded_page_assets());
  auto loaded = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  gtk::GtkShellOptions options;
  options.on_page_loaded = [loaded, once](const std::string& label) {
    if (label == "main") std::call_once(*once, [&] { loaded->set_value(); });
  };
  return {new gtk::GtkShell(*assets, options), loaded->get_future()};
}

}  // namespace qx::bench
