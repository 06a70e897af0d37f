#include "platform/shell/headless/headless_shell.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/shell/app.h"

namespace qx {
namespace {

// Answers "echo" at once, "later" from another thread, "twice" twice; nothing else.
class FakeHandler final : public CommandHandler {
 public:
  // Returning false tells the shell the command is not handled, which it reports as not found.
  bool handle(IpcRequest request, IpcReply reply) override {
    if (request.cmd == "echo") {
      reply(nlohmann::ordered_json(request.args));
      return true;
    }
    if (request.cmd == "later") {
      // The reply is sent from a worker thread after `handle` has already returned true; the
      // destructor joins these threads.
      workers.emplace_back([reply] { reply(err("failed later")); });
      return true;
    }
    if (request.cmd == "twice") {
      reply(nlohmann::ordered_json(1));
      reply(nlohmann::ordered_json(2));
      return true;
    }
    return false;
  }
  ~FakeHandler() override {
    for (auto& t : workers) t.join();
  }
  std::vector<std::thread> workers;
};

TEST(HeadlessShell, CallsGetOneEnvelopeAndUnknownNamesAreNotFound) {
  HeadlessShell shell;
  FakeHandler handler;
  shell.attach(handler);

  // A handled reply is wrapped as {"ok":true,"value":...}, and a failure as
  // {"ok":false,"error":...}.
  EXPECT_EQ(shell.call("echo", {{"a", 1}}).dump(), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(shell.call("later").dump(), R"({"ok":false,"error":"failed later"})");
  // Command names must match exactly: "Echo " with its capital letter and trailing space is not
  // found, and the name appears unchanged in the error.
  EXPECT_EQ(shell.call("Echo ").dump(), R"({"ok":false,"error":"Command Echo  not found"})");
  // `call` returns the first of the two replies.
  EXPECT_EQ(shell.call("twice")["value"], 1);

  const auto calls = shell.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0].handled);
  EXPECT_FALSE(calls[2].handled);
  // An unknown command still records one envelope, the not-found error.
  EXPECT_EQ(calls[2].envelopes.size(), 1u);
  // A handler that answers twice is visible to the test.
  EXPECT_EQ(calls[3].envelopes.size(), 2u);
}

TEST(HeadlessShell, AShellThatKeepsNoHistoryStillAnswers) {
  HeadlessShell shell;
  FakeHandler handler;
  shell.attach(handler);
  // With history off, the three 1 MiB answers are still returned in full, but `calls()` stays
  // empty.
  shell.keep_call_history(false);
  const std::string big(1 << 20, 'x');
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(shell.call("echo", {{"chunk", big}})["value"]["chunk"], big);
  EXPECT_EQ(shell.call("Echo ").dump(), R"({"ok":false,"error":"Command Echo  not found"})");
  EXPECT_TRUE(shell.calls().empty());
}

TEST(HeadlessShell, RunDeliversSubmittedCallsOnItsThreadUntilExit) {
  HeadlessShell shell;
  FakeHandler handler;
  std::promise<std::thread::id> loop_thread;
  std::thread loop([&] {
    loop_thread.set_value(std::this_thread::get_id());
    // `run` blocks until `exit_app`, so it needs its own thread; the promise passes that thread's
    // id back to the test.
    EXPECT_TRUE(shell.run(handler).ok());
  });
  const auto loop_id = loop_thread.get_future().get();

  std::promise<std::pair<std::thread::id, std::string>> answered;
  shell.submit(IpcRequest{"main", "echo", {{"x", "y"}}}, [&](nlohmann::ordered_json env) {
    answered.set_value({std::this_thread::get_id(), env.dump()});
  });
  const auto [id, text] = answered.get_future().get();
  // The reply callback runs on the loop thread, not on the thread that called `submit`.
  EXPECT_EQ(id, loop_id);
  EXPECT_EQ(text, R"({"ok":true,"value":{"x":"y"}})");
  shell.exit_app();
  loop.join();
}

TEST(HeadlessShell, RunAndContextFailuresAreScripted) {
  HeadlessShell shell;
  FakeHandler handler;
  shell.fail_context("no assets");
  shell.fail_run("no display");
  EXPECT_EQ(shell.prepare_context().message(), "no assets");
  EXPECT_EQ(shell.run(handler).message(), "no display");
  // The scripted context failure still counts as one context build.
  EXPECT_EQ(shell.context_builds(), 1);
}

TEST(HeadlessShell, EventsKeepEmitOrderAndRecordKeyOrder) {
  HeadlessShell shell;
  std::vector<std::string> seen;
  shell.set_event_listener([&](const std::string& name, const nlohmann::ordered_json& payload) {
    seen.push_back(name + payload.dump());
  });
  StateRegistry states;
  App app(shell, states);
  nlohmann::ordered_json record;
  record["state"] = "idle";
  record["message"] = "m";
  // An `ordered_json` payload keeps its insertion order, so "state" stays before "message".
  app.emit("a:b", record);
  // A plain `nlohmann::json` object keeps its keys sorted, so "a" comes before "z" whatever order
  // they were written in.
  app.emit("c", nlohmann::json{{"z", 1}, {"a", 2}});
  EXPECT_EQ(seen, (std::vector<std::string>{R"(a:b{"state":"idle","message":"m"})",
                                            R"(c{"a":2,"z":1})"}));
  ASSERT_EQ(shell.payloads_of("a:b").size(), 1u);
  EXPECT_EQ(shell.events().size(), 2u);
}

TEST(HeadlessShell, WindowsNavigationAndDestruction) {
  HeadlessShell shell;
  bool destroyed = false;
  WindowSpec spec;
  spec.label = "signin";
  spec.url = "https://login.example/start";
  spec.on_navigation = [](const std::string& url) {
    return url.rfind("https://login.example/", 0) == 0;
  };
  spec.on_destroyed = [&] { destroyed = true; };
  ASSERT_TRUE(shell.open_window(spec).ok());
  // A second window with the same label is refused.
  EXPECT_FALSE(shell.open_window(spec).ok());
  EXPECT_TRUE(shell.window_exists("signin"));
  EXPECT_TRUE(shell.navigate("signin", "https://login.example/next"));
  // When `on_navigation` returns false, the navigation is refused and the window keeps its
  // previous URL.
  EXPECT_FALSE(shell.navigate("signin", "https://elsewhere.example/"));
  EXPECT_EQ(shell.window("signin")->url, "https://login.example/next");

  ASSERT_TRUE(shell.close_window("signin").ok());
  EXPECT_FALSE(shell.window_exists("signin"));
  EXPECT_FALSE(destroyed);  // told on the main thread, not inside close_window
  // `drain` runs the work queued for the main thread, and that is when `on_destroyed` runs.
  shell.drain();
  EXPECT_TRUE(destroyed);
  // Closing a window that no longer exists fails.
  EXPECT_FALSE(shell.close_window("signin").ok());
}

TEST(HeadlessShell, PickersAnswerFromTheScriptAndOpenerRecords) {
  HeadlessShell shell;
  shell.script_file_pick(std::vector<std::string>{"/a.zip"});
  shell.script_folder_pick(std::nullopt);
  EXPECT_EQ(shell.pick_files("Pick", {{"Zip", {"*.zip"}}}, false),
            std::optional<std::vector<std::string>>(std::vector<std::string>{"/a.zip"}));
  // Once the scripted picks are used up, a picker answers nullopt, as if the user had cancelled,
  // but the request is still recorded.
  EXPECT_EQ(shell.pick_files("Again", {}, true), std::nullopt);  // script used up: cancelled
  EXPECT_EQ(shell.pick_folder("Folder"), std::nullopt);
  const auto requests = shell.picker_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].filters[0].patterns[0], "*.zip");
  EXPECT_TRUE(requests[2].folder);

  EXPECT_TRUE(shell.open_with_default_handler("file:///tmp").ok());
  shell.fail_opener("no handler");
  // After `fail_opener`, the open fails with the scripted message and the URI is not recorded.
  EXPECT_EQ(shell.open_with_default_handler("https://x.example").message(), "no handler");
  EXPECT_EQ(shell.opened_uris(), std::vector<std::string>{"file:///tmp"});
}

}  // namespace
}  // namespace qx
