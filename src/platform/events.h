#pragma once
// Where the back end's named events go. The desktop shell forwards them to the
// page in order on the main thread; tests record them.
//
// Payloads are ordered JSON: typed records keep their declared key order on the
// wire, and free-form values built as sorted `nlohmann::json` convert implicitly
// with their keys still in ascending order.

#include <cstdint>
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
  // newest (the desktop shell does). `number` is the line's place in its
  // stream, counted from 1 in the order the lines were stored (0: not
  // numbered); it lets a shell tell the lines a reply already holds (see
  // HeldLines). Same threads and rules as emit().
  virtual void emit_line(const std::string& event, const std::string& line, std::uint64_t number) {
    (void)number;
    emit(event, line);
  }
};

// What a command's value holds of a numbered stream of lines: every line of
// `event` numbered up to `upto`, and none after. A shell that keeps a page's
// events and replies in one order hands such a reply where its lines end among
// that stream's lines, and never hands the page one of them again.
struct HeldLines {
  std::string event;
  std::uint64_t upto = 0;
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
