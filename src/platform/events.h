#pragma once
// Where the back end's named events go. The desktop shell forwards them to the
// page in order on the main thread; tests record them.
//
// Payloads are ordered JSON: typed records keep their declared key order on the
// wire, and free-form values built as sorted `nlohmann::json` convert implicitly
// with their keys still in ascending order.

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace qx {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Callable from any thread, never with a lock of the caller's held.
  virtual void emit(const std::string& event, nlohmann::ordered_json payload) = 0;
  // One line of a stream of text lines (the launch log), in order with emit().
  // Its payload is the line as a JSON string, as emit() would send it; a sink
  // whose reader cannot keep up may gather such lines and pass on only the
  // newest (the desktop shell does). Same threads and rules as emit().
  virtual void emit_line(const std::string& event, const std::string& line) { emit(event, line); }
};

class RecordingEventSink final : public EventSink {
 public:
  void emit(const std::string& event, nlohmann::ordered_json payload) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(event, std::move(payload));
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<nlohmann::ordered_json> payloads_of(const std::string& event) const {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& [name, payload] : events_)
      if (name == event) out.push_back(payload);
    return out;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

}  // namespace qx
