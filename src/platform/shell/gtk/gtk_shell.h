#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the main window with the embedded
// page served from our own URI scheme, the command bridge, events, secondary
// windows, pickers and the opener.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/shell/gtk/shell_config.h"
#include "platform/shell/page_assets.h"
#include "platform/shell/shell.h"

namespace qx::gtk {

struct GtkShellOptions {
  // Where the web views keep their storage; empty: "webview" in the application-data folder.
  std::filesystem::path storage_dir;
  // Bridged views may only navigate within our scheme. Tests switch this off to
  // reach the bridge's own origin check behind it.
  bool lock_navigation = true;
  // Told on the main thread each time a bridged window's page has finished loading.
  std::function<void(const std::string& label)> on_page_loaded;
  // How the pages are paced; tests shorten the waits.
  shell_config::DeliveryTiming delivery_timing;
};

class GtkShell final : public Shell {
 public:
  // Initialises GTK; construct on the thread that will call run().
  explicit GtkShell(const AssetSource& assets, GtkShellOptions options = {});
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Checks that the embedded entry document is there and decompresses.
  Status prepare_context() override;
  Status run(CommandHandler& handler) override;
  void exit_app() override;
  // Events reach each page in order with the replies to its calls, in
  // deliveries each page takes one at a time; of the lines of emit_line that
  // come faster than a page takes them, the newest are kept.
  void emit(const std::string& event, nlohmann::ordered_json payload) override;
  void emit_line(const std::string& event, const std::string& line, std::uint64_t number) override;
  void post(std::function<void()> fn) override;
  // The thread that made the shell, which runs its loop.
  bool is_current() const override;

  Status open_window(WindowSpec spec) override;
  bool window_exists(const std::string& label) override;
  Status show_window(const std::string& label) override;
  Status close_window(const std::string& label) override;
  std::optional<MonitorInfo> primary_monitor() override;
  Status open_with_default_handler(const std::string& uri) override;
  std::optional<std::vector<std::string>> pick_files(const std::string& title,
                                                     const std::vector<FileFilter>& filters,
                                                     bool multiple) override;
  std::optional<std::string> pick_folder(const std::string& title) override;

  // Runs `function_body` as the body of an async function in the window's page
  // and returns its result as JSON. Not from the main thread (it waits for it).
  Result<nlohmann::json> call_in_page(const std::string& label, const std::string& function_body);
  // The labels of the open windows, in label order.
  std::vector<std::string> window_labels();
  // Lines of emit_line the window's current page was not given, since they came
  // faster than it took them. Not from the main thread (it waits for it).
  std::uint64_t lines_skipped(const std::string& label);
  // The most functions the main thread's queue has held at once.
  std::size_t main_queue_peak() const;
  // The window's current page address.
  Result<std::string> page_uri(const std::string& label);
  // Writes what the window's view shows to a PNG file. Not from the main thread.
  Status snapshot_png(const std::string& label, const std::string& path);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::gtk
