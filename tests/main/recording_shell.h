/*
 * Every window, picker and event call does nothing, reports success or returns no value, so only
 * calls to the default opener leave a trace.
 */
#pragma once
// A shell that only records what is handed to the opener; the opener's answer is
// scripted.

#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace qx::testing {

class RecordingOpenerShell final : public Shell {
 public:
  Status run(CommandHandler&) override { return ok(); }
  void exit_app() override {}
  Status open_window(WindowSpec) override { return ok(); }
  bool window_exists(const std::string&) override { return false; }
  Status show_window(const std::string&) override { return ok(); }
  Status close_window(const std::string&) override { return ok(); }
  std::optional<MonitorInfo> primary_monitor() override { return std::nullopt; }
  // The uri is recorded before the scripted error is checked, so a failing open still appears in
  // `opened`.
  Status open_with_default_handler(const std::string& uri) override {
    opened.push_back(uri);
    if (!opener_error.empty()) return err(opener_error);
    return ok();
  }
  std::optional<std::vector<std::string>> pick_files(const std::string&,
                                                     const std::vector<FileFilter>&,
                                                     bool) override {
    return std::nullopt;
  }
  std::optional<std::string> pick_folder(const std::string&) override { return std::nullopt; }
  void emit(const std::string&, nlohmann::json) override {}
  // The function runs at once on the caller's thread, so posted work has finished before post
  // returns.
  void post(std::function<void()> fn) override { fn(); }

  std::vector<std::string> opened;
  // Empty means success; any other text is returned as the error message.
  std::string opener_error;
};

}  // namespace qx::testing
