/*
 * Looks up the members of a call's arguments and takes over requests from the shell. Binary
 * members the shell lifted out of the message are served two ways: lifted_bytes hands out the
 * stored bytes directly, while member converts them once into a cached array of numbers so that
 * non-byte readers see what the page sent.
 */
#include "main/ipc/command_call.h"

#include <utility>

namespace qx::ipc {

namespace {

const nlohmann::json* find_member(const CommandCall::Payload& payload, std::string_view key) {
  const auto* args = std::get_if<nlohmann::json>(&payload);
  if (args == nullptr || !args->is_object()) return nullptr;
  // Heterogeneous lookup would need a transparent comparator; one string here
  // is cheap next to the body that follows.
  const auto it = args->find(std::string(key));
  return it == args->end() ? nullptr : &*it;
}

}  // namespace

const nlohmann::json* CommandCall::member(std::string_view key) const {
  const nlohmann::json* value = find_member(payload, key);
  if (value == nullptr || !value->is_binary()) return value;
  // Cached per key: std::map nodes never move, so pointers handed out earlier stay valid as other
  // keys are added, and a later call for the same key returns the same array.
  auto it = as_arrays_.find(key);
  if (it == as_arrays_.end()) {
    nlohmann::json array = nlohmann::json::array();
    for (const std::uint8_t byte : value->get_binary()) array.push_back(byte);
    it = as_arrays_.emplace(std::string(key), std::move(array)).first;
  }
  return &it->second;
}

const std::vector<std::uint8_t>* CommandCall::lifted_bytes(std::string_view key) const {
  const nlohmann::json* value = find_member(payload, key);
  if (value == nullptr || !value->is_binary()) return nullptr;
  return &value->get_binary();
}

CommandCall call_from_request(IpcRequest request, IpcReply reply) {
  CommandCall call;
  call.name = std::move(request.cmd);
  call.window_label = std::move(request.window_label);
  call.payload = request.args.is_null() ? nlohmann::json::object() : std::move(request.args);
  call.reply = std::move(reply);
  call.notes = std::move(request.notes);
  return call;
}

}  // namespace qx::ipc
