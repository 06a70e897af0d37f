/*
 * Turns the text the page posted into an IpcRequest. Depth is checked on the raw text, byte arrays
 * are lifted out into markers before parsing, the envelope's shape is checked, and markers among
 * the args' members are swapped back for binary values.
 */
#include "platform/shell/bridge.h"

#include <utility>

#include "platform/json/depth.h"
#include "platform/json/parse.h"
#include "platform/shell/message_bytes.h"

namespace qx {

Result<IpcRequest> parse_ipc_message(std::string_view text, std::string window_label) {
  const Error invalid("Invalid command message.");
  // Later steps walk the arguments recursively; nothing deeper than the store's
  // own reader accepts can be worth handling, so it is refused before parsing.
  if (json::text_depth(text) > json::kMaxDepth) return invalid;
  // Empty when there was nothing to lift; the original text is then parsed as it is.
  std::optional<LiftedMessage> lifted = lift_byte_arrays(text);
  nlohmann::json message =
      nlohmann::json::parse(lifted ? std::string_view(lifted->text) : text, nullptr, false);
  if (!message.is_object()) return invalid;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return invalid;
  IpcRequest request;
  request.window_label = std::move(window_label);
  request.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  if (args == message.end() || args->is_null())
    request.args = nlohmann::json::object();
  else if (args->is_object())
    request.args = std::move(*args);
  else
    return invalid;
  if (lifted) {
    // Only args' own members are restored. A marker whose index is out of range stays the string
    // it arrived as.
    for (auto& value : request.args) {
      if (!value.is_string()) continue;
      const auto n = lifted_marker(value.get_ref<const std::string&>());
      if (n && *n < lifted->arrays.size())
        value = nlohmann::json::binary(std::move(lifted->arrays[*n]));
    }
  }
  return request;
}

}  // namespace qx
