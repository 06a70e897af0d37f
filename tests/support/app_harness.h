#pragma once
// The running app for tests: a temporary home (data, runtime and temporary folders), the
// headless shell, every shared state and service registered as start-up
// registers them (register_app_states), the dispatcher over the real command
// table, and the HTTP engine routed to an in-process fake internet. The app
// names the test site (kTestSiteUrl) whatever the build was configured with,
// and its online requests have the loopback limits.
//
//   class MyTest : public qx::testing::AppHarness {};
//   TEST_F(MyTest, Lists) { EXPECT_EQ(value_of("profiles_list")["profiles"].size(), 1u); }
//
// The test's thread plays the main thread: `call` delivers a call on it and
// waits for the reply, running posted work meanwhile.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "db/app_db.h"
#include "discord_rpc/discord_rpc_manager.h"
#include "fakenet/fakenet.h"
#include "main/app_main.h"
#include "main/commands/command_table.h"
#include "platform/http/http.h"
#include "platform/shell/headless/headless_shell.h"
#include "support/online_limits.h"
#include "support/store_interleave.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"
#include "telemetry/telemetry.h"

namespace qx::testing {

// The product site of the running app in tests; the fake internet answers for it.
inline constexpr const char* kTestSiteUrl = "https://quarrix-client.example";

class AppHarness : public ::testing::Test {
 protected:
  AppHarness()
      : data_home_("XDG_DATA_HOME", (home_ / "data").string()),
        runtime_dir_("XDG_RUNTIME_DIR", (home_ / "run").string()),
        tmp_dir_("TMPDIR", home_.path().string()) {
    ::mkdir((home_ / "run").c_str(), 0700);
    auto opened = db::open_app_db(interleave_.env());
    if (!opened.ok()) throw std::runtime_error("the store did not open: " + opened.message());
    const Status registered =
        register_app_states(shell, std::make_shared<db::AppDb>(std::move(*opened)), app_, {},
                            SiteConfig::from_url(kTestSiteUrl), loopback_online_limits());
    if (!registered.ok()) throw std::runtime_error(registered.message());
    app_.dispatcher =
        std::make_unique<ipc::Dispatcher>(command_table(), shell, app_.states, *app_.runtime);
    net.route_engine(*state<http::Engine>());
    // The presence's one feed request at start-up is not the test's: wait for
    // it, then start the request log afresh.
    if (auto presence = std::dynamic_pointer_cast<discord_rpc::DiscordRpcManager>(
            state<discord_rpc::Presence>()))
      while (!presence->config_done()) std::this_thread::yield();
    net.clear_log();
    shell.attach(*app_.dispatcher);
  }

  // A registered state or service.
  template <typename T>
  std::shared_ptr<T> state() const {
    return app_.states.get<T>();
  }
  const StateRegistry& states() const { return app_.states; }
  db::AppDb& store() const { return *state<db::AppDb>(); }
  const std::filesystem::path& home() const { return home_.path(); }

  // One call as the page makes it: the whole reply envelope.
  nlohmann::ordered_json call(const std::string& cmd,
                              nlohmann::json args = nlohmann::json::object()) {
    return shell.call(cmd, std::move(args));
  }
  // The value of a call that must succeed.
  nlohmann::ordered_json value_of(const std::string& cmd,
                                  nlohmann::json args = nlohmann::json::object()) {
    const auto envelope = call(cmd, std::move(args));
    EXPECT_EQ(envelope["ok"], true) << cmd << ": " << envelope.dump();
    return envelope.value("value", nlohmann::ordered_json());
  }
  // `change` runs once, right after the next store operation: between the
  // first two steps of the command called next (see store_interleave.h). The
  // telemetry's start-up flush, which reads the store too, has ended by then.
  void between_store_steps(std::function<void()> change) {
    auto flushed = std::make_shared<std::promise<void>>();
    state<telemetry::Telemetry>()->flush([flushed] { flushed->set_value(); });
    if (flushed->get_future().wait_for(kWaitLimit) != std::future_status::ready)
      throw std::runtime_error("the telemetry's flush did not end");
    interleave_.arm(std::move(change));
  }
  bool store_change_made() const { return interleave_.fired(); }

  // The sentence of a call that must fail.
  std::string error_of(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    const auto envelope = call(cmd, std::move(args));
    EXPECT_EQ(envelope["ok"], false) << cmd << ": " << envelope.dump();
    return envelope.value("error", "");
  }

 private:
  TempDir home_;
  ScopedEnv data_home_, runtime_dir_, tmp_dir_;
  StoreInterleave interleave_;

 protected:
  fakenet::Server net;
  HeadlessShell shell;

 private:
  Application app_;
};

}  // namespace qx::testing
