#pragma once
// The one handler of every call from the page: matches the name against the
// command table, gathers the row's parameters, runs the body on the main thread
// or as a task, and answers the call exactly once.

#include <cstddef>
#include <string_view>
#include <vector>

#include "main/ipc/command_spec.h"
#include "platform/runtime.h"
#include "platform/shell/bridge.h"

namespace qx::ipc {

class Dispatcher final : public CommandHandler {
 public:
  // The table, shell, states and runtime must outlive the dispatcher.
  Dispatcher(const std::vector<CommandSpec>& table, Shell& shell, const StateRegistry& states,
             Runtime& runtime);

  // Called on the main thread. False when `request.cmd` is not a command: the
  // reply is then never called and the shell answers "Command NAME not found".
  bool handle(IpcRequest request, IpcReply reply) override;

  // The row named exactly `name` (byte for byte), or null. Allocates nothing.
  const CommandSpec* find(std::string_view name) const;

 private:
  static void run(const CallContext& ctx, const CommandSpec& spec, const CommandCall& call);

  const std::vector<CommandSpec>& table_;
  CallContext ctx_;
  Runtime& runtime_;
  // Rows grouped by name length: a name of any other length is rejected by one
  // comparison, and within a length only a few names are compared whole.
  std::vector<std::vector<const CommandSpec*>> by_length_;
};

}  // namespace qx::ipc
