// The account commands through the headless shell against the real table.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/runtime.h"
#include "support/app_harness.h"
#include "support/eventually.h"

namespace qx {
namespace {

using nlohmann::json;
using std::chrono::seconds;

class AccountCallsTest : public testing::AppHarness {};

// The setting is no gate on offline accounts: the page always offers them.
TEST_F(AccountCallsTest, OfflineAccountsAreMadeWhateverTheSetting) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    ASSERT_EQ(call("settings_save", {{"patch", {{"allowOfflineAccounts", allowed}}}})["ok"], true);
    const auto account = value_of("accounts_add_offline", {{"username", "abc"}});
    EXPECT_EQ(account["id"], "offline_3d5cec06bd1531fa");
    EXPECT_EQ(value_of("accounts_list")["activeAccountId"], "offline_3d5cec06bd1531fa");
  }
  EXPECT_EQ(value_of("accounts_list")["accounts"].size(), 1u);
}

// Every task-pool thread takes a job at once while the sign-in window stays
// open: the sign-in waits for the player on the blocking pool, as the pickers do.
TEST_F(AccountCallsTest, AnOpenSignInWindowHoldsNoTaskThread) {
  std::atomic<bool> answered{false};
  nlohmann::ordered_json envelope;
  shell.submit({"main", "accounts_sign_in_microsoft", json::object()},
               [&](nlohmann::ordered_json reply) {
                 envelope = std::move(reply);
                 answered = true;
               });
  std::string label;
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    const auto labels = shell.window_labels();
    if (!labels.empty()) label = labels.front();
    return !label.empty();
  }));

  // One job per task thread, each waiting until all have started.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    std::size_t started = 0, finished = 0;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  Runtime& runtime = *state<Runtime>();
  const std::size_t threads = runtime.task_threads();
  for (std::size_t i = 0; i < threads; ++i)
    runtime.spawn([gate] {
      std::unique_lock lock(gate->mu);
      ++gate->started;
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->open; });
      ++gate->finished;
    });
  const bool all_started = testing::eventually([&] {
    std::lock_guard lock(gate->mu);
    return gate->started == threads;
  });
  {
    std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  EXPECT_TRUE(all_started) << "a task thread was held by the open sign-in window";

  // The player closes the window; the sign-in ends with its sentence.
  ASSERT_TRUE(shell.close_window(label).ok());
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    std::lock_guard lock(gate->mu);
    return answered && gate->finished == threads;
  }));
  EXPECT_EQ(envelope.dump(), R"({"ok":false,"error":"Microsoft sign-in window was closed."})");
}

}  // namespace
}  // namespace qx
