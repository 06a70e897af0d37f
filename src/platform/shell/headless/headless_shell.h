#pragma once
// A shell without a display, for tests and the browser-test bridge. Everything
// stays in memory: events and replies are recorded, windows are entries in a
// table, opened addresses are listed, and the pickers answer from a script.
//
// The main thread is whoever drains the queue: run() while it loops, otherwise
// the test itself through drain(), wait_and_drain() or call().

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/shell/shell.h"

namespace qx {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

struct RecordedCall {
  IpcRequest request;
  bool handled = false;  // false: the shell answered "Command NAME not found"
  // Every envelope delivered for the call; a correct handler delivers exactly one.
  std::vector<nlohmann::ordered_json> envelopes;
};

struct PickerRequest {
  bool folder = false;
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
};

class HeadlessShell final : public Shell {
 public:
  using EventListener = std::function<void(const std::string&, const nlohmann::ordered_json&)>;
  using EnvelopeCallback = std::function<void(nlohmann::ordered_json envelope)>;

  HeadlessShell() = default;
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  // ---- Shell ----
  Status prepare_context() override;
  // Answers calls through `handler` and runs posted work until exit_app().
  Status run(CommandHandler& handler) override;
  void exit_app() override;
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
  void emit(const std::string& event, nlohmann::ordered_json payload) override;
  void post(std::function<void()> fn) override;
  // While it drains, runs or delivers a call, a thread is the main thread.
  bool is_current() const override { return main_.is_current(); }

  // ---- calls, as the page makes them ----
  // Lets `handler` answer calls without run() looping.
  void attach(CommandHandler& handler);
  // Delivers one call on the calling thread (which plays the main thread) and
  // waits for its envelope, running posted work meanwhile. Throws
  // std::runtime_error when no reply arrives within `timeout`: a bound for a
  // hung call, far beyond what a loaded machine needs for an install.
  nlohmann::ordered_json call(const std::string& cmd,
                              nlohmann::json args = nlohmann::json::object(),
                              const std::string& window = "main",
                              std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Delivers one call from any thread: it is queued for the main thread, and
  // `done` receives its envelope on whichever thread replies.
  void submit(IpcRequest request, EnvelopeCallback done);
  // Every call since the start, for tests to look at; empty when not kept.
  std::vector<RecordedCall> calls() const;
  // On by default. A long-running shell (the browser-test bridge) turns it off:
  // the history would grow with every call and its arguments.
  void keep_call_history(bool keep);

  // ---- the main thread's queue ----
  // Runs every queued function (including ones queued meanwhile); returns how many ran.
  std::size_t drain();
  // Waits up to `timeout` for work, then drains.
  std::size_t wait_and_drain(std::chrono::milliseconds timeout);

  // ---- events ----
  std::vector<RecordedEvent> events() const;
  std::vector<nlohmann::ordered_json> payloads_of(const std::string& event) const;
  void clear_events();
  // Called for every event, in emit order, with the shell's event lock held:
  // the listener must not emit.
  void set_event_listener(EventListener listener);

  // ---- windows ----
  std::vector<std::string> window_labels() const;
  std::optional<WindowSpec> window(const std::string& label) const;
  bool window_shown(const std::string& label) const;
  // How often show_window was asked for the label, whether the window existed or not.
  int show_requests(const std::string& label) const;
  // Asks the window's navigation handler, as a page navigation would; true when allowed.
  bool navigate(const std::string& label, const std::string& url);

  // ---- scripted answers ----
  std::vector<std::string> opened_uris() const;
  // Makes the opener fail with `message` (nullopt: succeed again).
  void fail_opener(std::optional<std::string> message);
  // Answers for the next pickers, first in first out; with none left a picker is cancelled.
  void script_file_pick(std::optional<std::vector<std::string>> answer);
  void script_folder_pick(std::optional<std::string> answer);
  std::vector<PickerRequest> picker_requests() const;
  void set_primary_monitor(std::optional<MonitorInfo> monitor);
  void fail_context(std::optional<std::string> message);
  void fail_run(std::optional<std::string> message);
  int context_builds() const;

 private:
  struct Window {
    WindowSpec spec;
    bool shown = false;
  };
  void dispatch(IpcRequest request, EnvelopeCallback done);
  void deliver(std::size_t call_index, const Result<nlohmann::ordered_json>& result,
               const EnvelopeCallback& done);

  QueueMainThread main_;

  // Events: `emit_mu_` keeps recording and the listener in one order.
  std::mutex emit_mu_;
  mutable std::mutex events_mu_;
  std::vector<RecordedEvent> events_;
  EventListener listener_;

  // Everything else.
  mutable std::mutex mu_;
  CommandHandler* handler_ = nullptr;
  bool keep_calls_ = true;
  std::vector<RecordedCall> calls_;
  std::map<std::string, Window> windows_;
  std::map<std::string, int> show_requests_;
  std::vector<std::string> opened_;
  std::optional<std::string> opener_failure_;
  std::deque<std::optional<std::vector<std::string>>> file_answers_;
  std::deque<std::optional<std::string>> folder_answers_;
  std::vector<PickerRequest> picker_requests_;
  std::optional<MonitorInfo> monitor_ = MonitorInfo{0, 0, 1920, 1080, 1.0};
  std::optional<std::string> context_failure_;
  std::optional<std::string> run_failure_;
  int context_builds_ = 0;
};

}  // namespace qx
