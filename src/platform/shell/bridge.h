#pragma once
// The contract between a shell (GTK, headless, the browser-test bridge) and the
// command dispatcher.
//
// The page posts {"cmd": name, "args": {...}}. The shell calls the handler; when the
// handler does not take the name, the shell replies "Command <name> not found".
// Otherwise the handler calls `reply` exactly once, from any thread; the shell
// delivers it to the page as {"ok":true,"value":...} or {"ok":false,"error":"..."}.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/events.h"
#include "platform/result.h"

namespace qx {

// What a call's answer carries besides its value, for the shell that hands it
// to the page. The dispatcher writes it before it sends the reply, on the
// thread that sends it.
struct ReplyNotes {
  std::optional<HeldLines> held_lines;
};

// (bugprone-exception-escape reports every type that holds a nlohmann::json, whose
// moves and destructor are noexcept.)
// NOLINTNEXTLINE(bugprone-exception-escape)
struct IpcRequest {
  // NOLINTNEXTLINE(bugprone-exception-escape)
  IpcRequest() = default;
  IpcRequest(std::string label, std::string command, nlohmann::json arguments,
             std::shared_ptr<ReplyNotes> reply_notes = nullptr)
      : window_label(std::move(label)),
        cmd(std::move(command)),
        args(std::move(arguments)),
        notes(std::move(reply_notes)) {}

  std::string window_label;  // "main" or "recorder-hud"
  std::string cmd;
  // Always an object (an absent "args" reads as {}). A member that the page sent
  // as an array of byte values may arrive as a binary value holding those bytes
  // (see message_bytes.h); the command layer reads it as the array it was.
  nlohmann::json args;
  // Given by a shell that reads the notes of the reply; null otherwise.
  std::shared_ptr<ReplyNotes> notes;
};

// Reads the page's message as a call from `window_label`: an object with a string
// "cmd" and an object (or absent or null) "args"; anything else is refused with the
// sentence every shell sends back.
Result<IpcRequest> parse_ipc_message(std::string_view text, std::string window_label);

// The outcome of one call: a JSON value or the sentence the page rejects with.
// Ordered JSON, so that typed records reach the page with their keys in declared
// order; sorted `nlohmann::json` values convert implicitly.
using IpcReply = std::function<void(Result<nlohmann::ordered_json>)>;

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Returns false when the name is not a command; `reply` is then never called.
  virtual bool handle(IpcRequest request, IpcReply reply) = 0;
};

// The reply envelope sent back to the page.
inline nlohmann::ordered_json reply_envelope(const Result<nlohmann::ordered_json>& r) {
  if (r.ok()) return nlohmann::ordered_json{{"ok", true}, {"value", *r}};
  return nlohmann::ordered_json{{"ok", false}, {"error", r.message()}};
}

inline std::string command_not_found(const std::string& name) {
  return "Command " + name + " not found";
}

}  // namespace qx
