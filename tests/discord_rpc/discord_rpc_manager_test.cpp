/*
 * Drives DiscordRpcManager against a FakeDiscord socket in a temporary run folder, and against a
 * fakenet server that the HTTP engine is routed to. Each test builds the manager through make(),
 * which opens the store, optionally seeds the stored app id, and only then constructs the manager.
 * From there the manager fetches the site feed and talks to the socket by itself, so tests wait on
 * settle() or on frames arriving. The checks cover the change counter and activity text, the
 * frames sent per change, reconnecting when the id changes, and which feed ids get stored.
 */
#include "discord_rpc/discord_rpc_manager.h"

#include <gtest/gtest.h>

#include "db/store_fixture.h"
#include "discord_rpc/fake_discord.h"
#include "fakenet/fakenet.h"
#include "support/loopback_limit.h"

namespace qx::discord_rpc {
namespace {

using testing::FakeDiscord;

constexpr const char* kManagerAppId = "1234567890123456";

class DiscordManagerTest : public db::testing::StoreTest {
 protected:
  // Requests from the engine go to net_, and the manager looks for IPC sockets only in run_dir_,
  // where socket(n) puts them; both waits are cut to tens of milliseconds so tests do not stall on
  // them.
  DiscordManagerTest() {
    net_.route_engine(engine_);
    ipc_.folders = {run_dir_.path()};
    // The fake client and the fake internet answer from this machine, late
    // when it is loaded.
    ipc_.exchange_limit = qx::testing::kLoopbackLimit;
    timings_.fetch_limit = qx::testing::kLoopbackLimit;
    timings_.idle_wait = std::chrono::milliseconds(50);
    timings_.connected_wait = std::chrono::milliseconds(80);
  }
  // Passing std::nullopt leaves the id key unset, as if no id had ever been stored. db_ is
  // replaced on each call; the config test scopes each manager to one loop pass, so it is
  // destroyed before the next call.
  std::unique_ptr<DiscordRpcManager> make(std::optional<std::string> stored_id = kManagerAppId) {
    db_ = std::make_unique<db::AppDb>(open());
    if (stored_id) {
      // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
      // returns a value.
      EXPECT_TRUE(db::kv_set(*db_, kAppIdKey, *stored_id).ok());
    }
    return std::make_unique<DiscordRpcManager>(*db_, engine_, site_, ipc_, timings_);
  }
  // The manager finds a socket numbered 5, so it does not look at number 0 alone.
  std::filesystem::path socket(int n) const {
    return run_dir_.path() / ("discord-ipc-" + std::to_string(n));
  }
  // Waits until the manager's config thread has made its one fetch.
  static void settle(const DiscordRpcManager& m) {
    while (!m.config_done()) std::this_thread::yield();
  }

  fakenet::Server net_;
  http::Engine engine_;
  qx::testing::TempDir run_dir_;
  IpcSettings ipc_;
  DiscordTimings timings_;
  SiteConfig site_ = SiteConfig::from_url("https://quarrix-client.example");
  std::unique_ptr<db::AppDb> db_;
};

TEST_F(DiscordManagerTest, CounterRules) {
  auto m = make(std::nullopt);
  settle(*m);
  EXPECT_EQ(m->change_counter(), 1u);
  // The dashes are dropped, leaving 16 digits, which are accepted and count as one change.
  m->set_discord_app_id("1234-5678-9012-3456");
  EXPECT_EQ(m->discord_app_id(), "1234567890123456");
  EXPECT_EQ(m->change_counter(), 2u);
  // Neither a 15-digit id nor the id already held changes anything.
  m->set_discord_app_id("123456789012345");   // 15 digits
  m->set_discord_app_id("1234567890123456");  // the same id again
  EXPECT_EQ(m->change_counter(), 2u);
  m->show_launcher_presence();
  EXPECT_EQ(m->change_counter(), 2u) << "already the launcher activity";
  // Only the first hide counts; repeating it leaves the counter alone.
  m->hide_presence();
  m->hide_presence();
  EXPECT_EQ(m->change_counter(), 3u);
  // Unlike the repeated hide, both identical playing calls count, taking the counter from 3 to 5.
  m->show_playing_presence("", " 1.21.11 ", "fabric", "   ");
  m->show_playing_presence("", " 1.21.11 ", "fabric", "   ");
  EXPECT_EQ(m->change_counter(), 5u);
  const auto a = m->activity();
  // With an empty profile and a blank server, the state falls back to "In Game"; the version is
  // trimmed and the loader name is shown capitalised.
  EXPECT_EQ(a.state, "In Game");
  EXPECT_EQ(a.details, "Minecraft 1.21.11 \u00B7 Fabric");
  EXPECT_EQ(a.large_text, "Quarrix Client \u00B7 1.21.11");
  m->show_playing_presence(std::string(300, 'p'), "1.21", "", std::nullopt);
  // The 300-character profile is cut so that "Profile: " (9 bytes) plus 117 characters makes 126,
  // the same bound that fit_presence_text keeps.
  EXPECT_EQ(m->activity().state, "Profile: " + std::string(117, 'p'));
  m->show_playing_presence("Survival", "1.21", "", " mc.example ");
  // A server, once trimmed, takes the state in place of the profile.
  EXPECT_EQ(m->activity().state, "Playing mc.example");
}

TEST_F(DiscordManagerTest, WorkerSendsTheLauncherActivityAndEachChangeThenClosesWhenHidden) {
  // The fake is listening before the manager exists, so the socket is there from the start.
  FakeDiscord discord(socket(0));
  auto m = make();
  ASSERT_TRUE(discord.wait_for_frames(2));  // handshake + launcher activity
  // Opcode 0 is the handshake frame.
  EXPECT_EQ(discord.frames()[0].opcode, 0u);
  EXPECT_NE(discord.frames()[1].body.find("In Quarrix Launcher"), std::string::npos);

  m->show_playing_presence("Survival", "1.21.11", "fabric", std::nullopt);
  ASSERT_TRUE(discord.wait_for_frames(3));
  EXPECT_NE(discord.frames()[2].body.find("Profile: Survival"), std::string::npos);

  m->hide_presence();
  ASSERT_TRUE(discord.wait_for_frames(4));
  // Hiding sends an opcode 2 frame with an empty JSON object as its body.
  EXPECT_EQ(discord.frames()[3].opcode, 2u);
  EXPECT_EQ(discord.frames()[3].body, "{}");
}

TEST_F(DiscordManagerTest, AnIdChangeReconnectsAndALateServerIsFound) {
  auto m = make();
  settle(*m);
  FakeDiscord discord(socket(5));  // appears after the manager started
  ASSERT_TRUE(discord.wait_for_frames(2));
  m->set_discord_app_id("6543210987654321");
  ASSERT_TRUE(discord.wait_for_frames(5));  // close, new handshake, activity
  // Each connection is served on its own thread, so only the order within
  // one connection is fixed.
  std::vector<testing::RawFrame> first, second;
  // FakeDiscord numbers connections from 1, so every frame not on connection 1 belongs to the
  // reconnection.
  for (const auto& f : discord.frames()) (f.connection == 1 ? first : second).push_back(f);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(first[2].opcode, 2u) << "the old connection is closed";
  // The new handshake carries the new id as client_id.
  EXPECT_EQ(second[0].body, R"({"client_id":"6543210987654321","v":1})");
  EXPECT_NE(second[1].body.find(R"("nonce":"qrx-2")"), std::string::npos)
      << "the activity is sent again after reconnecting";
  // m was declared before discord, so without this reset discord would be destroyed first, and its
  // destructor waits on connection threads that end only when the manager closes its side.
  m.reset();  // closes its connection before the fake goes
}

TEST_F(DiscordManagerTest, TheConfigThreadStoresAnIdOfSixteenDigitsOnly) {
  // Each case sets the feed reply and builds a fresh manager with nothing stored. A number instead
  // of a string, and a string with too few digits, are both left unstored. A dashed 16-digit id is
  // stored as digits only.
  const struct {
    nlohmann::json feed;
    std::optional<std::string> stored;
  } cases[] = {
      {{{"client", {{"discordRpcAppId", 1234567890123456}}}}, std::nullopt},
      {{{"client", {{"discordRpcAppId", "123-456"}}}}, std::nullopt},
      {{{"client", {{"discordRpcAppId", "1234-5678-9012-3456"}}}}, "1234567890123456"},
  };
  for (const auto& c : cases) {
    net_.route("quarrix-client.example", "/api/client/feed",
               [&](const fakenet::Request&) { return fakenet::Reply::json(c.feed); });
    auto m = make(std::nullopt);
    settle(*m);
    EXPECT_EQ(db::kv_get(*db_, kAppIdKey), c.stored) << c.feed;
    EXPECT_EQ(m->discord_app_id(), c.stored.value_or("")) << c.feed;
  }
  const auto log = net_.requests();
  // Only the User-Agent of the last feed request is checked.
  EXPECT_EQ(log.back().headers.get("User-Agent"), "Quarrix-Client/1.0");
}

}  // namespace
}  // namespace qx::discord_rpc
