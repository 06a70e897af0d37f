#include "main/ipc/command_call.h"

#include <utility>

namespace qx::ipc {

const nlohmann::json* CommandCall::member(std::string_view key) const {
  const auto* args = std::get_if<nlohmann::json>(&payload);
  if (args == nullptr || !args->is_object()) return nullptr;
  // Heterogeneous lookup would need a transparent comparator; one string here
  // is cheap next to the body that follows.
  const auto it = args->find(std::string(key));
  return it == args->end() ? nullptr : &*it;
}

CommandCall call_from_request(IpcRequest request, IpcReply reply) {
  CommandCall call;
  call.name = std::move(request.cmd);
  call.window_label = std::move(request.window_label);
  call.payload = request.args.is_null() ? nlohmann::json::object() : std::move(request.args);
  call.reply = std::move(reply);
  return call;
}

}  // namespace qx::ipc
