#include "main/ipc/dispatcher.h"

#include <cassert>
#include <exception>
#include <memory>
#include <utility>

#include "platform/debug_checks.h"

namespace qx::ipc {

Dispatcher::Dispatcher(const std::vector<CommandSpec>& table, Shell& shell,
                       const StateRegistry& states, Runtime& runtime)
    : table_(table), ctx_{shell, states}, runtime_(runtime) {
  for (const auto& spec : table_) {
    if (spec.name.size() >= by_length_.size()) by_length_.resize(spec.name.size() + 1);
    by_length_[spec.name.size()].push_back(&spec);
  }
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  if (name.size() >= by_length_.size()) return nullptr;
  for (const CommandSpec* spec : by_length_[name.size()])
    if (spec->name == name) return spec;
  return nullptr;
}

bool Dispatcher::handle(IpcRequest request, IpcReply reply) {
  const CommandSpec* spec = find(request.cmd);
  if (spec == nullptr) return false;
  CommandCall call = call_from_request(std::move(request), std::move(reply));
  if (spec->runs == Runs::Main) {
    // Main commands run in arrival order because they all run on the one main thread.
    QX_CHECK_MAIN_THREAD(ctx_.shell);
    run(ctx_, *spec, call);
  } else {
    // Nobody waits for the task: its parameters are gathered and its reply sent
    // from the worker thread.
    auto moved = std::make_shared<CommandCall>(std::move(call));
    auto job = [ctx = ctx_, spec, moved] { run(ctx, *spec, *moved); };
    if (spec->runs == Runs::BlockingTask)
      runtime_.spawn_blocking(std::move(job));
    else
      runtime_.spawn(std::move(job));
  }
  return true;
}

namespace {

// The reply is sent as compact JSON text; a value that cannot be written
// (text that is not UTF-8) is answered with the writer's error instead.
Result<nlohmann::ordered_json> writable(Result<nlohmann::ordered_json> r) {
  if (!r.ok()) return r;
  try {
    (void)r->dump();
  } catch (const std::exception& e) {
    return err(e.what());
  }
  return r;
}

}  // namespace

void Dispatcher::run(const CallContext& ctx, const CommandSpec& spec, const CommandCall& call) {
  Result<nlohmann::ordered_json> out = err("");
  try {
    out = writable(spec.run(ctx, call));
  } catch (const std::exception& e) {
    out = err(std::string("Command ") + std::string(spec.name) + " failed: " + e.what());
  } catch (...) {
    out = err(std::string("Command ") + std::string(spec.name) + " failed unexpectedly.");
  }
  // The one reply of this call; a shell that fails to deliver it cannot be told.
  try {
    call.reply(std::move(out));
  } catch (...) {
  }
}

}  // namespace qx::ipc
