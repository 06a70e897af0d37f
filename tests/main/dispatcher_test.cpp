/*
 * Builds a private command table of small bodies and drives it through a Dispatcher attached to a
 * HeadlessShell. Each row is declared with command<Reply, body>(name, Runs, params...); the
 * dispatcher gathers each parameter from the request arguments, the StateRegistry or a service,
 * then runs the body on the main thread, the task pool or the blocking pool. The fixture registers
 * a Store and a non-owning Runtime before any call. The tests check exact name matching, state
 * injection, the order in which parameters are rejected, optional nulls, when task arguments are
 * read, pool placement, and that each call gets one reply.
 */
#include "main/ipc/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/shell/headless/headless_shell.h"

namespace qx::ipc {
namespace {

// Shared state handed to bodies. The bodies counter lets tests prove that a rejected call never
// reached its body.
struct Store {
  std::atomic<int> bodies{0};
};
// Never passed to manage, so any state or service parameter of this type fails to resolve.
struct NeverRegistered {};

// The app parameter carries the request's window label, main by default or recorder-hud when the
// test passes one, and the reply joins it to id.
std::string echo(Store& store, App app, std::string id) {
  ++store.bodies;
  return app.window_label() + ":" + id;
}
std::string kind_or_absent(std::optional<std::string> kind) {
  return kind.value_or("<absent>");
}
std::uint32_t major_of(std::uint32_t major) {
  return major;
}
Status two_texts(Store& store, std::string, std::string) {
  ++store.bodies;
  return err("the body's own sentence.");
}
// Throws a std::exception, so its what() text, boom, appears in the failure reply.
int throws_main() {
  throw std::runtime_error("boom");
}
// Throws a non-std value, which yields only the generic failure message.
void throws_task() {
  throw 42;
}
// Returns bytes that are not valid UTF-8, so writing the JSON value fails after the body has run.
std::string not_utf8() {
  return "\xff\xfe";
}
void touches_unregistered(NeverRegistered&) {}
// Where a row's body runs: "blocking", "task" or "other".
std::string pool_of(Runtime& rt) {
  if (rt.blocking().get_executor().running_in_this_thread()) return "blocking";
  if (rt.tasks().get_executor().running_in_this_thread()) return "task";
  return "other";
}
void uses_missing_service(NeverRegistered&, std::string) {}

// Built once as a function-local static. find returns pointers into this table.
const std::vector<CommandSpec>& test_table() {
  static const std::vector<CommandSpec> table = {
      command<Reply::Value, echo>("echo", Runs::Main, state<Store>("db"), app(), text("id")),
      command<Reply::Value, kind_or_absent>("kind", Runs::Main, optional_text("kind")),
      command<Reply::Value, major_of>("install_major", Runs::Task, u32("major")),
      command<Reply::Null, two_texts>("two_texts", Runs::Main, state<Store>("db"), text("a"),
                                      text("b")),
      command<Reply::Value, throws_main>("throws_main", Runs::Main),
      command<Reply::Null, throws_task>("throws_task", Runs::Task),
      command<Reply::Value, not_utf8>("not_utf8", Runs::Main),
      command<Reply::Null, touches_unregistered>("unregistered", Runs::Main,
                                                 state<NeverRegistered>("rec")),
      command<Reply::Value, pool_of>("pool_task", Runs::Task, service<Runtime>()),
      command<Reply::Value, pool_of>("pool_blocking", Runs::BlockingTask, service<Runtime>()),
      command<Reply::Null, uses_missing_service>("no_service", Runs::Main,
                                                 service<NeverRegistered>(), text("id")),
  };
  return table;
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : runtime(shell, 2, 1), dispatcher(test_table(), shell, states, runtime) {
    EXPECT_TRUE(states.manage(store).ok());
    // The no-op deleter lets the registry hold the fixture's own runtime member without ever
    // deleting it.
    EXPECT_TRUE(states.manage(std::shared_ptr<Runtime>(&runtime, [](Runtime*) {})).ok());
    // Attaching routes shell.call through this dispatcher.
    shell.attach(dispatcher);
  }
  // Returns an empty string when the envelope has no error member.
  std::string error_of(const nlohmann::ordered_json& envelope) {
    EXPECT_EQ(envelope["ok"], false) << envelope.dump();
    return envelope.value("error", "");
  }

  // Members are built in declaration order. The runtime and dispatcher are initialized with the
  // shell and states, so those two must stay declared above them.
  HeadlessShell shell;
  StateRegistry states;
  std::shared_ptr<Store> store = std::make_shared<Store>();
  Runtime runtime;
  Dispatcher dispatcher;
};

TEST_F(DispatcherTest, NamesMatchExactlyOrAreNotFound) {
  EXPECT_EQ(shell.call("echo", {{"id", "a"}}).dump(), R"({"ok":true,"value":"main:a"})");
  // Case changes, surrounding whitespace, a prefix, the empty name and an extended name are all
  // not found. Because none of them ran, bodies stays at 1.
  for (const char* name : {"Echo", "ECHO", "echo ", " echo", "ech", "echo\n", "", "kind_"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of(shell.call(name, {{"id", "a"}})),
              std::string("Command ") + name + " not found");
  }
  // A 300-character name is simply not found; it is not an error.
  EXPECT_EQ(dispatcher.find(std::string(300, 'x')), nullptr);
  EXPECT_EQ(store->bodies, 1);
}

TEST_F(DispatcherTest, StatesComeFromTheRegistryNeverFromTheArguments) {
  // Extra members and members named like states are ignored.
  const auto env =
      shell.call("echo", {{"id", "x"}, {"db", 5}, {"app", "evil"}, {"more", true}}, "recorder-hud");
  EXPECT_EQ(env["value"], "recorder-hud:x");
  EXPECT_EQ(store->bodies, 1);
  EXPECT_EQ(error_of(shell.call("unregistered", {{"rec", {}}})),
            "state not managed for field `rec` on command `unregistered`. You must call "
            "`.manage()` before using this command");
  // A service is looked up like a state, and the table shows it by its type.
  EXPECT_EQ(error_of(shell.call("no_service", {{"id", "x"}})),
            "service not available for command `no_service`");
  // A service parameter's key names its type as service<...>, so tests match only the namespace
  // and type ends of the key.
  const std::string_view key = dispatcher.find("no_service")->params[0].key;
  EXPECT_TRUE(key.starts_with("service<ipc::") && key.ends_with("::NeverRegistered>")) << key;
}

TEST_F(DispatcherTest, FirstFailingParameterRejectsAndTheBodyIsNotCalled) {
  // Parameters are checked in declaration order: with both missing, a is reported; with a valid,
  // the wrong type of b is reported instead.
  EXPECT_EQ(error_of(shell.call("two_texts", {})),
            "invalid args `a` for command `two_texts`: command two_texts missing required key a");
  EXPECT_EQ(
      error_of(shell.call("two_texts", {{"a", "x"}, {"b", 5}})),
      "invalid args `b` for command `two_texts`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(store->bodies, 0);
  // With its parameters gathered the body's own sentence is the rejection.
  EXPECT_EQ(error_of(shell.call("two_texts", {{"a", "x"}, {"b", "y"}})),
            "the body's own sentence.");
  EXPECT_EQ(store->bodies, 1);
}

TEST_F(DispatcherTest, OptionalNullIsAbsent) {
  // An explicit null and a missing key both reach the body as an empty optional.
  EXPECT_EQ(shell.call("kind", {{"kind", nullptr}})["value"], "<absent>");
  EXPECT_EQ(shell.call("kind", nlohmann::json::object())["value"], "<absent>");
  EXPECT_EQ(shell.call("kind", {{"kind", "mod"}})["value"], "mod");
}

TEST_F(DispatcherTest, TaskArgumentsAreReadInTheTaskAfterHandleReturned) {
  // Hold the task pool so that nothing can answer before handle() returns.
  std::promise<void> gate;
  // Both spawned tasks block on the shared future until the gate opens, so the task pool cannot
  // run the request early.
  auto open = gate.get_future().share();
  runtime.spawn([open] { open.wait(); });
  runtime.spawn([open] { open.wait(); });

  std::promise<std::pair<std::thread::id, std::string>> answered;
  const bool handled = dispatcher.handle(
      IpcRequest{"main", "install_major", {{"major", 21.5}}},
      [&](Result<nlohmann::ordered_json> r) {
        answered.set_value({std::this_thread::get_id(), r.ok() ? r->dump() : r.message()});
      });
  EXPECT_TRUE(handled);
  auto reply = answered.get_future();
  // A 50 ms timeout shows that handle returned with the reply still pending.
  EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  gate.set_value();
  const auto [thread, text] = reply.get();
  // The reply comes from a pool thread, and 21.5 is rejected there, which shows that arguments are
  // parsed inside the task.
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(text,
            "invalid args `major` for command `install_major`: invalid type: floating point "
            "`21.5`, expected u32");

  // A negative integer fails as an invalid value, not as an invalid type.
  EXPECT_EQ(error_of(shell.call("install_major", {{"major", -1}})),
            "invalid args `major` for command `install_major`: invalid value: integer `-1`, "
            "expected u32");
  EXPECT_EQ(shell.call("install_major", {{"major", 21}}).dump(), R"({"ok":true,"value":21})");
}

// A body that waits for the player runs on the blocking pool, so no task-pool
// thread is held while a picker is open.
TEST_F(DispatcherTest, BlockingTaskRowsRunOnTheBlockingPool) {
  EXPECT_EQ(shell.call("pool_task").dump(), R"({"ok":true,"value":"task"})");
  EXPECT_EQ(shell.call("pool_blocking").dump(), R"({"ok":true,"value":"blocking"})");
}

TEST_F(DispatcherTest, ExactlyOneReplyWhenBodiesThrowOrValuesCannotBeWritten) {
  EXPECT_EQ(error_of(shell.call("throws_main")), "Command throws_main failed: boom");
  // Thrown non-std values get the generic sentence with no detail.
  EXPECT_EQ(error_of(shell.call("throws_task")), "Command throws_task failed unexpectedly.");
  const std::string writer = error_of(shell.call("not_utf8"));
  EXPECT_NE(writer.find("invalid UTF-8"), std::string::npos) << writer;
  // The shell records every call. Each one was handled and produced exactly one envelope,
  // including those whose body threw or whose value could not be written.
  for (const auto& call : shell.calls()) {
    SCOPED_TRACE(call.request.cmd);
    EXPECT_TRUE(call.handled);
    EXPECT_EQ(call.envelopes.size(), 1u);
  }
}

// A main command delivered by a thread that is not the main thread breaks the
// order main commands rely on: debug builds stop there.
TEST_F(DispatcherTest, MainCommandsOffTheMainThreadStopDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the threading checks are compiled out";
#else
  // The threadsafe style re-executes the test binary for the death statement, which avoids forking
  // while the pool threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // handle is called directly from the test's thread rather than through the shell, which trips
  // the main-thread check with this message.
  EXPECT_DEATH(dispatcher.handle(IpcRequest{"main", "echo", {{"id", "x"}}},
                                 [](Result<nlohmann::ordered_json>) {}),
               "This runs on the main thread only");
  EXPECT_EQ(store->bodies, 0);
#endif
}

}  // namespace
}  // namespace qx::ipc
