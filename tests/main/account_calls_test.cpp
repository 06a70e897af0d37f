// The account commands through the headless shell against the real table.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "db/app_db.h"
#include "platform/runtime.h"
#include "support/app_harness.h"
#include "support/eventually.h"

namespace qx {
namespace {

using nlohmann::json;
using std::chrono::seconds;

class AccountCallsTest : public testing::AppHarness {
 protected:
  // A Microsoft sign-in under way: its window, and its reply once it ends
  // (shared with the reply, which may come after a failed assertion).
  struct SignIn {
    struct Reply {
      std::atomic<bool> answered{false};
      nlohmann::ordered_json envelope;
    };
    std::string label;
    std::shared_ptr<Reply> reply = std::make_shared<Reply>();
  };

  // Starts a sign-in and waits for its window; an empty label when none opened.
  SignIn start_sign_in() {
    SignIn sign_in;
    shell.submit({"main", "accounts_sign_in_microsoft", json::object()},
                 [reply = sign_in.reply](nlohmann::ordered_json envelope) {
                   reply->envelope = std::move(envelope);
                   reply->answered = true;
                 });
    (void)testing::eventually([&] {
      shell.drain();
      const auto labels = shell.window_labels();
      if (!labels.empty()) sign_in.label = labels.front();
      return !sign_in.label.empty();
    });
    return sign_in;
  }
};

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
  const SignIn sign_in = start_sign_in();
  ASSERT_FALSE(sign_in.label.empty()) << "no sign-in window opened";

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
  ASSERT_TRUE(shell.close_window(sign_in.label).ok());
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    std::lock_guard lock(gate->mu);
    return sign_in.reply->answered && gate->finished == threads;
  }));
  EXPECT_EQ(sign_in.reply->envelope.dump(),
            R"({"ok":false,"error":"Microsoft sign-in window was closed."})");
}

// A client id that would add its own query keys to the sign-in address is
// refused when the page sends it; one an older store holds goes into the
// address escaped, as the value of client_id alone.
TEST_F(AccountCallsTest, AnInjectedClientIdStaysOneValueOfTheSignInAddress) {
  const std::string injected = "00000000402b5328&redirect_uri=https://evil.example/";
  EXPECT_EQ(error_of("settings_save", {{"patch", {{"microsoftClientId", injected}}}}),
            "The Microsoft client id must be 1 to 64 ASCII letters, digits or '-'.");
  auto stored = db::get_settings(store());
  ASSERT_NE(stored.microsoftClientId, injected);
  stored.microsoftClientId = injected;
  ASSERT_TRUE(db::save_settings(store(), stored).ok());

  const SignIn sign_in = start_sign_in();
  ASSERT_FALSE(sign_in.label.empty()) << "no sign-in window opened";
  const auto spec = shell.window(sign_in.label);
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(spec->url,
            "https://login.live.com/oauth20_authorize.srf"
            "?client_id=00000000402b5328%26redirect_uri%3Dhttps%3A%2F%2Fevil.example%2F"
            "&response_type=code&redirect_uri=https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf"
            "&scope=XboxLive.signin%20offline_access&prompt=select_account");

  ASSERT_TRUE(shell.close_window(sign_in.label).ok());
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    return sign_in.reply->answered.load();
  }));
  EXPECT_EQ(sign_in.reply->envelope.dump(),
            R"({"ok":false,"error":"Microsoft sign-in window was closed."})");
}

}  // namespace
}  // namespace qx
