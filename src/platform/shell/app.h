#pragma once
// The application handle that commands and background work receive as `app`:
// the running shell (windows, opener, pickers, the main thread), the shared
// states, and the window that made the call.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/events.h"
#include "platform/shell/shell.h"
#include "platform/shell/state_registry.h"

namespace qx {

class App final : public EventSink {
 public:
  App(Shell& shell, const StateRegistry& states, std::string window_label = "main")
      : shell_(&shell), states_(&states), window_label_(std::move(window_label)) {}

  // To every window, from any thread; the shell keeps the emit order.
  void emit(const std::string& event, nlohmann::ordered_json payload) override {
    shell_->emit(event, std::move(payload));
  }
  void emit_line(const std::string& event, const std::string& line, std::uint64_t number) override {
    shell_->emit_line(event, line, number);
  }

  Shell& shell() const { return *shell_; }
  // The window that made the call ("main" for work that no window started).
  const std::string& window_label() const { return window_label_; }
  // A shared state by type; null when it is not registered.
  template <typename T>
  std::shared_ptr<T> state() const {
    return states_->get<T>();
  }

 private:
  Shell* shell_;
  const StateRegistry* states_;
  std::string window_label_;
};

}  // namespace qx
