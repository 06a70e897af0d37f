#pragma once
// One call from the page as the dispatcher takes it over.

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "platform/shell/bridge.h"

namespace qx::ipc {

// A raw byte body in place of the arguments object. The page never sends one;
// every argument read from such a call fails.
struct RawBody {
  std::string bytes;
};

struct CommandCall {
  std::string name;
  // The arguments object (one member per camelCase argument), or a raw body.
  using Payload = std::variant<nlohmann::json, RawBody>;
  Payload payload = nlohmann::json::object();
  IpcReply reply;
  std::string window_label = "main";
  // Where the row notes what its value holds for the shell (null: nobody reads it).
  std::shared_ptr<ReplyNotes> notes;

  bool is_raw() const { return std::holds_alternative<RawBody>(payload); }
  // The member named `key`, or null when there is none. A byte array the shell
  // lifted out of the message reads as the array of numbers the page sent.
  const nlohmann::json* member(std::string_view key) const;
  // The bytes of a lifted byte array named `key`, or null when the member is
  // anything else (the byte readers then read it from `member`).
  const std::vector<std::uint8_t>* lifted_bytes(std::string_view key) const;

 private:
  // The array form of lifted members, built on first use by a reader that is
  // not a byte reader.
  mutable std::map<std::string, nlohmann::json, std::less<>> as_arrays_;
};

// Takes over a request from the shell. Arguments that are not an object carry
// no members (the shell always sends an object; null reads as {}).
CommandCall call_from_request(IpcRequest request, IpcReply reply);

}  // namespace qx::ipc
