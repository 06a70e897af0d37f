#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "db/app_db.h"
#include "discord_rpc/fake_discord.h"
#include "fakenet/fakenet.h"
#include "main/app_main.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/app_harness.h"
#include "support/temp_dir.h"
#include "telemetry/telemetry_queue.h"

namespace qx {
namespace {

using nlohmann::json;

class OnlineCallsTest : public testing::AppHarness {};

TEST_F(OnlineCallsTest, ServerStatusAndFeedAnswerFromTheServices) {
  net.route("api.mcstatus.io", "/v2/status/java/*", [](const fakenet::Request&) {
    return fakenet::Reply::json({{"online", true}, {"players", {{"online", 3}, {"max", 10}}}});
  });
  const auto status = value_of("system_server_status", {{"address", " Play.Example.net "}});
  EXPECT_EQ(status["address"], "play.example.net");
  EXPECT_EQ(status["online"], true);
  EXPECT_EQ(status["playersOnline"], 3);

  net.route("quarrix-client.example", "/api/client/feed", [](const fakenet::Request&) {
    return fakenet::Reply::json({{"news", {{{"title", "Hello"}}}}});
  });
  EXPECT_EQ(value_of("site_news_feed").dump(), R"({"connected":true,"news":[{"title":"Hello"}]})");
}

TEST_F(OnlineCallsTest, TelemetryReportIsNullWhileTelemetryIsOff) {
  const auto reply =
      call("telemetry_report",
           {{"event", "e"}, {"platform", "linux"}, {"version", "1.0.64"}, {"clientId", "c"}});
  EXPECT_EQ(reply.dump(), R"({"ok":true,"value":null})");
}

// The page's report waits for the site (on the blocking pool, the row says):
// null once the site took it, with nothing left queued; the site's refusal
// rejects the call with its sentence and leaves the entry queued.
TEST_F(OnlineCallsTest, ATelemetryReportAnswersWhatTheSiteAnswered) {
  struct Site {
    std::mutex mu;
    int status = 204;
    std::vector<std::string> bodies;
  };
  auto site = std::make_shared<Site>();
  net.route("quarrix-client.example", "/api/client/telemetry", [site](const fakenet::Request& r) {
    std::lock_guard lock(site->mu);
    site->bodies.push_back(r.body);
    return fakenet::Reply::text(site->status, "");
  });
  ASSERT_EQ(call("settings_save", {{"patch", {{"enableTelemetry", true}}}})["ok"], true);
  const json args = {
      {"event", "e"}, {"platform", "linux"}, {"version", "1.0.64"}, {"clientId", "c"}};
  const std::string sent = R"({"event":"e","platform":"linux","version":"1.0.64","clientId":"c"})";

  EXPECT_EQ(call("telemetry_report", args).dump(), R"({"ok":true,"value":null})");
  {
    std::lock_guard lock(site->mu);
    EXPECT_EQ(site->bodies, std::vector<std::string>{sent}) << "sent before the answer";
    site->status = 500;
  }
  EXPECT_EQ(db::kv_get(store(), telemetry::kPendingKey).value_or("[]"), "[]");

  EXPECT_EQ(call("telemetry_report", args).dump(),
            R"({"ok":false,"error":"Telemetry server returned HTTP 500."})");
  EXPECT_EQ(db::kv_get(store(), telemetry::kPendingKey), "[" + sent + "]");
}

// Texts of megabytes while the site refuses every report: each report is
// refused with its sentence, nothing is queued, and the saves that follow are
// written (three queued once made every later save of the session fail).
TEST_F(OnlineCallsTest, ATelemetryReportPastItsBoundIsRefusedAndLeavesTheStoreAlone) {
  net.route("quarrix-client.example", "/api/client/telemetry",
            [](const fakenet::Request&) { return fakenet::Reply::text(500, ""); });
  ASSERT_EQ(call("settings_save", {{"patch", {{"enableTelemetry", true}}}})["ok"], true);
  const std::string huge(3 << 20, 'x');
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        error_of("telemetry_report",
                 {{"event", "e"}, {"platform", "linux"}, {"version", huge}, {"clientId", "c"}}),
        "The telemetry event's \"version\" is longer than 128 bytes.");
  EXPECT_EQ(db::kv_get(store(), telemetry::kPendingKey).value_or("[]"), "[]");
  EXPECT_EQ(call("settings_save", {{"patch", {{"defaultRamMb", 6144}}}})["ok"], true);
  EXPECT_EQ(value_of("accounts_add_offline", {{"username", "abc"}})["username"], "abc");
}

// Start-up as the product runs it, reaching the fake internet through
// HTTPS_PROXY and SSL_CERT_FILE, with a fake Discord socket in the runtime folder;
// the test site and the loopback limits handed over as the harness does.
class OnlineStartupTest : public ::testing::Test {
 protected:
  OnlineStartupTest()
      : data_("XDG_DATA_HOME", (home_ / "data").string()),
        run_("XDG_RUNTIME_DIR", (home_ / "run").string()),
        tmp_("TMPDIR", home_.path().string()),
        proxy_("HTTPS_PROXY", net_.proxy_url()),
        ca_("SSL_CERT_FILE", net_.ca_path().string()) {
    ::mkdir((home_ / "run").c_str(), 0700);
    net_.route("quarrix-client.example", "/api/client/telemetry",
               [](const fakenet::Request&) { return fakenet::Reply::text(204, ""); });
  }
  ~OnlineStartupTest() override {
    // The states go before the fake services they talk to.
    app_.reset();
  }

  void start(bool telemetry, const std::string& discord_id) {
    auto opened = db::open_app_db();
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto store = std::make_shared<db::AppDb>(std::move(*opened));
    auto settings = db::get_settings(*store);
    settings.enableTelemetry = telemetry;
    ASSERT_TRUE(db::save_settings(*store, settings).ok());
    ASSERT_TRUE(db::kv_set(*store, "discord_rpc_app_id", discord_id).ok());
    store_ = store;
    ASSERT_TRUE(register_app_states(shell_, store, *app_, {},
                                    SiteConfig::from_url(testing::kTestSiteUrl),
                                    testing::loopback_online_limits())
                    .ok());
  }
  std::size_t telemetry_posts() const {
    std::size_t n = 0;
    for (const auto& r : net_.requests())
      if (r.path == "/api/client/telemetry") ++n;
    return n;
  }

  qx::testing::TempDir home_;
  qx::testing::ScopedEnv data_, run_, tmp_;
  fakenet::Server net_;
  qx::testing::ScopedEnv proxy_, ca_;
  HeadlessShell shell_;
  std::shared_ptr<db::AppDb> store_;
  std::unique_ptr<Application> app_ = std::make_unique<Application>();
};

TEST_F(OnlineStartupTest, TheStartUpEventIsPostedExactlyOnce) {
  start(true, "");
  // Delivered when the stored queue is empty again.
  for (;;) {
    const auto pending = db::kv_get(*store_, telemetry::kPendingKey);
    if (pending == "[]" && telemetry_posts() >= 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  app_.reset();  // no flush can run after this
  ASSERT_EQ(telemetry_posts(), 1u);
  const auto log = net_.requests();
  for (const auto& r : log)
    if (r.path == "/api/client/telemetry") {
      EXPECT_TRUE(r.via_proxy);
      EXPECT_NE(r.body.find(R"("event":"client_use")"), std::string::npos);
    }
}

TEST_F(OnlineStartupTest, AStoredIdShowsTheLauncherActivity) {
  discord_rpc::testing::FakeDiscord discord(home_ / "run" / "discord-ipc-0");
  start(false, "1234567890123456");
  ASSERT_TRUE(discord.wait_for_frames(2));
  const auto frames = discord.frames();
  EXPECT_EQ(frames[0].body, R"({"client_id":"1234567890123456","v":1})");
  EXPECT_NE(frames[1].body.find("In Quarrix Launcher"), std::string::npos);
  EXPECT_EQ(telemetry_posts(), 0u) << "telemetry is off";
  app_.reset();  // closes the connection before the fake goes
}

}  // namespace
}  // namespace qx
