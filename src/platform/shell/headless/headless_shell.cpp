/*
 * Implements Shell in memory: calls go from call() or submit() through dispatch() to the handler
 * and come back through deliver(), which records the envelope and passes it to the caller's
 * callback. mu_ guards the handler, call history, windows and scripted answers, while events use
 * their own two locks, so emitting never waits on mu_. The queue main_ stands in for the main
 * loop, so whichever thread drains it plays the main thread. fail_context, fail_run and
 * fail_opener make the matching Shell calls return the stored message until they are given
 * nullopt.
 */
#include "platform/shell/headless/headless_shell.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace qx {

// Counts every attempt, failing ones included, so tests can see retries.
Status HeadlessShell::prepare_context() {
  std::lock_guard lock(mu_);
  ++context_builds_;
  if (context_failure_) return err(*context_failure_);
  return ok();
}

// A scripted run failure returns before the handler is stored or the queue runs. Otherwise
// main_.run() blocks until exit_app() quits it.
Status HeadlessShell::run(CommandHandler& handler) {
  {
    std::lock_guard lock(mu_);
    if (run_failure_) return err(*run_failure_);
    handler_ = &handler;
  }
  main_.run();
  return ok();
}

void HeadlessShell::exit_app() {
  main_.quit();
}

void HeadlessShell::post(std::function<void()> fn) {
  main_.post(std::move(fn));
}

std::size_t HeadlessShell::drain() {
  return main_.drain();
}

std::size_t HeadlessShell::wait_and_drain(std::chrono::milliseconds timeout) {
  return main_.wait_and_drain(timeout);
}

// emit_mu_ spans both recording and the listener, so the listener sees events in events_ order.
// events_mu_ is released first so the listener may read events(); emitting from the listener would
// deadlock on emit_mu_.
void HeadlessShell::emit(const std::string& event, nlohmann::ordered_json payload) {
  std::lock_guard order(emit_mu_);
  {
    std::lock_guard lock(events_mu_);
    events_.push_back({event, payload});
  }
  if (listener_) listener_(event, payload);
}

std::vector<RecordedEvent> HeadlessShell::events() const {
  std::lock_guard lock(events_mu_);
  return events_;
}

std::vector<nlohmann::ordered_json> HeadlessShell::payloads_of(const std::string& event) const {
  std::lock_guard lock(events_mu_);
  std::vector<nlohmann::ordered_json> out;
  for (const auto& e : events_)
    if (e.name == event) out.push_back(e.payload);
  return out;
}

void HeadlessShell::clear_events() {
  std::lock_guard lock(events_mu_);
  events_.clear();
}

// Taking emit_mu_ keeps a listener swap from landing in the middle of an emit.
void HeadlessShell::set_event_listener(EventListener listener) {
  std::lock_guard order(emit_mu_);
  listener_ = std::move(listener);
}

void HeadlessShell::attach(CommandHandler& handler) {
  std::lock_guard lock(mu_);
  handler_ = &handler;
}

// done runs outside mu_ so it can call back into the shell. An index of SIZE_MAX marks an unkept
// call and fails the range check.
void HeadlessShell::deliver(std::size_t call_index, const Result<nlohmann::ordered_json>& result,
                            const EnvelopeCallback& done) {
  nlohmann::ordered_json envelope = reply_envelope(result);
  {
    std::lock_guard lock(mu_);
    // Out of range when the call was not kept, or the history was dropped since.
    if (call_index < calls_.size()) calls_[call_index].envelopes.push_back(envelope);
  }
  if (done) done(std::move(envelope));
}

// Null args become an empty object, so handlers always see an object. The handler is read under
// mu_ but called outside it, because it may reply synchronously through deliver(), which takes
// mu_.
void HeadlessShell::dispatch(IpcRequest request, EnvelopeCallback done) {
  if (request.args.is_null()) request.args = nlohmann::json::object();
  CommandHandler* handler = nullptr;
  std::size_t index = 0;
  {
    std::lock_guard lock(mu_);
    handler = handler_;
    if (keep_calls_) {
      index = calls_.size();
      calls_.push_back({request, false, {}});
    } else {
      index = std::numeric_limits<std::size_t>::max();
    }
  }
  // Copied before `request` is moved into the handler, for the not-found reply.
  const std::string name = request.cmd;
  // Shared so that every copy of the reply lambda the handler keeps refers to one callback.
  auto shared_done = std::make_shared<EnvelopeCallback>(std::move(done));
  const bool handled =
      handler != nullptr &&
      handler->handle(std::move(request),
                      [this, index, shared_done](const Result<nlohmann::ordered_json>& r) {
                        deliver(index, r, *shared_done);
                      });
  // If no handler is attached or the handler declines, the shell answers not-found itself,
  // recorded with handled left false.
  if (handled) {
    std::lock_guard lock(mu_);
    if (index < calls_.size()) calls_[index].handled = true;
    return;
  }
  deliver(index, Result<nlohmann::ordered_json>(err(command_not_found(name))), *shared_done);
}

// Pending is shared with the reply callback, so a reply arriving after a timeout throw still has a
// live slot. Only the first envelope is kept.
nlohmann::ordered_json HeadlessShell::call(const std::string& cmd, nlohmann::json args,
                                           const std::string& window,
                                           std::chrono::milliseconds timeout) {
  struct Pending {
    std::mutex mu;
    std::optional<nlohmann::ordered_json> envelope;
  };
  auto pending = std::make_shared<Pending>();
  const auto playing = main_.play_here();
  dispatch(IpcRequest{window, cmd, std::move(args)}, [pending, this](nlohmann::ordered_json env) {
    {
      std::lock_guard lock(pending->mu);
      if (!pending->envelope) pending->envelope = std::move(env);
    }
    // Wakes the waiting caller, which sleeps on the main queue.
    post([] {});
  });
  // Checks for a reply before the deadline, then sleeps on the queue in slices of at most 50 ms:
  // with 30 ms left it waits 30 ms, then throws on the next pass if nothing came.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(pending->mu);
      if (pending->envelope) return *pending->envelope;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) throw std::runtime_error("no reply to " + cmd + " in time");
    wait_and_drain(std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
        std::chrono::milliseconds(50)));
  }
}

// Shared pointers keep the posted function copyable while the request and callback are moved into
// dispatch. Dispatch then runs on the draining thread, not the submitter's.
void HeadlessShell::submit(IpcRequest request, EnvelopeCallback done) {
  auto req = std::make_shared<IpcRequest>(std::move(request));
  auto cb = std::make_shared<EnvelopeCallback>(std::move(done));
  post([this, req, cb] { dispatch(std::move(*req), std::move(*cb)); });
}

std::vector<RecordedCall> HeadlessShell::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

// Turning history off clears it, so calls still pending find their index out of range and
// deliver() skips recording them.
void HeadlessShell::keep_call_history(bool keep) {
  std::lock_guard lock(mu_);
  keep_calls_ = keep;
  if (!keep) calls_.clear();
}

// Labels must be non-empty and unique. A new window counts as shown at once, and the label is
// copied before `spec` is moved.
Status HeadlessShell::open_window(WindowSpec spec) {
  std::lock_guard lock(mu_);
  if (spec.label.empty()) return err("a window needs a label");
  if (windows_.count(spec.label))
    return err("a window with the label `" + spec.label + "` already exists");
  const std::string label = spec.label;
  windows_.emplace(label, Window{std::move(spec), true});
  return ok();
}

bool HeadlessShell::window_exists(const std::string& label) {
  std::lock_guard lock(mu_);
  return windows_.count(label) != 0;
}

// The count rises before the lookup, so requests for missing windows are counted too.
Status HeadlessShell::show_window(const std::string& label) {
  std::lock_guard lock(mu_);
  ++show_requests_[label];
  auto it = windows_.find(label);
  if (it == windows_.end()) return err("window not found");
  it->second.shown = true;
  return ok();
}

// on_destroyed is taken out before the entry is erased and posted outside the lock, so it runs
// later from the queue and may call into the shell.
Status HeadlessShell::close_window(const std::string& label) {
  std::function<void()> on_destroyed;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return err("window not found");
    on_destroyed = std::move(it->second.spec.on_destroyed);
    windows_.erase(it);
  }
  // The destruction notice comes later on the main thread, as on a real desktop.
  if (on_destroyed) post(std::move(on_destroyed));
  return ok();
}

std::vector<std::string> HeadlessShell::window_labels() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

std::optional<WindowSpec> HeadlessShell::window(const std::string& label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.spec;
}

bool HeadlessShell::window_shown(const std::string& label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.shown;
}

int HeadlessShell::show_requests(const std::string& label) const {
  std::lock_guard lock(mu_);
  auto it = show_requests_.find(label);
  return it == show_requests_.end() ? 0 : it->second;
}

// The handler is copied and called outside mu_ so it may use the shell; the window is looked up
// again because it may have closed meanwhile. Having no handler means allowed.
bool HeadlessShell::navigate(const std::string& label, const std::string& url) {
  std::function<bool(const std::string&)> handler;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    handler = it->second.spec.on_navigation;
  }
  const bool allowed = !handler || handler(url);
  if (allowed) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(label);
    if (it != windows_.end()) it->second.spec.url = url;
  }
  return allowed;
}

std::optional<MonitorInfo> HeadlessShell::primary_monitor() {
  std::lock_guard lock(mu_);
  return monitor_;
}

void HeadlessShell::set_primary_monitor(std::optional<MonitorInfo> monitor) {
  std::lock_guard lock(mu_);
  monitor_ = monitor;
}

Status HeadlessShell::open_with_default_handler(const std::string& uri) {
  std::lock_guard lock(mu_);
  if (opener_failure_) return err(*opener_failure_);
  opened_.push_back(uri);
  return ok();
}

std::vector<std::string> HeadlessShell::opened_uris() const {
  std::lock_guard lock(mu_);
  return opened_;
}

void HeadlessShell::fail_opener(std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  opener_failure_ = std::move(message);
}

// Each request is recorded even when no answer is scripted; an empty queue or a scripted nullopt
// both mean cancelled.
std::optional<std::vector<std::string>> HeadlessShell::pick_files(
    const std::string& title, const std::vector<FileFilter>& filters, bool multiple) {
  std::lock_guard lock(mu_);
  picker_requests_.push_back({false, title, filters, multiple});
  if (file_answers_.empty()) return std::nullopt;
  // Swapped out rather than moved: GCC 12 at -O2 takes the moved-from
  // optional's vector for uninitialised.
  std::optional<std::vector<std::string>> answer;
  answer.swap(file_answers_.front());
  file_answers_.pop_front();
  return answer;
}

// Same scripting as pick_files, from its own queue.
std::optional<std::string> HeadlessShell::pick_folder(const std::string& title) {
  std::lock_guard lock(mu_);
  picker_requests_.push_back({true, title, {}, false});
  if (folder_answers_.empty()) return std::nullopt;
  auto answer = std::move(folder_answers_.front());
  folder_answers_.pop_front();
  return answer;
}

void HeadlessShell::script_file_pick(std::optional<std::vector<std::string>> answer) {
  std::lock_guard lock(mu_);
  file_answers_.push_back(std::move(answer));
}

void HeadlessShell::script_folder_pick(std::optional<std::string> answer) {
  std::lock_guard lock(mu_);
  folder_answers_.push_back(std::move(answer));
}

std::vector<PickerRequest> HeadlessShell::picker_requests() const {
  std::lock_guard lock(mu_);
  return picker_requests_;
}

void HeadlessShell::fail_context(std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  context_failure_ = std::move(message);
}

void HeadlessShell::fail_run(std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  run_failure_ = std::move(message);
}

int HeadlessShell::context_builds() const {
  std::lock_guard lock(mu_);
  return context_builds_;
}

}  // namespace qx
