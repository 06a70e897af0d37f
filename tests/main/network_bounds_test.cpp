// What a hostile or broken server can do to the running app: answers that
// never end, answers nested without end, servers that trickle a byte at a time.
// Each ends as an answer to the page, and the process lives on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "mods/modrinth_api.h"
#include "platform/site_config.h"
#include "support/app_harness.h"
#include "support/eventually.h"

namespace qx {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const json kSearch = {{"query", "sod"},
                      {"mcVersion", "1.21.11"},
                      {"loader", "fabric"},
                      {"projectType", "mod"},
                      {"offset", 0}};

// A size line of /proc/self/status ("VmHWM", "VmRSS"), in bytes.
std::uint64_t status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}
// Starts VmHWM, the peak resident size, afresh.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string nested_arrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

class NetworkBoundsTest : public testing::AppHarness {};

TEST_F(NetworkBoundsTest, AnEndlessAnswerEndsAtItsCapWithBoundedMemory) {
  net.route("api.modrinth.com", "/v2/search", [](const fakenet::Request&) {
    auto r = fakenet::Reply::text(200, std::string(64 * 1024, ' '), "application/json");
    r.endless = true;
    return r;
  });
  reset_peak();
  const std::uint64_t before = status_bytes("VmRSS");
  EXPECT_EQ(shell.call("mods_search", kSearch, "main", 120s).dump(),
            R"({"ok":false,"error":"The answer from api.modrinth.com is larger than 16 MiB."})");
  // Before the cap, an endless answer grew the process by gigabytes.
  EXPECT_LT(status_bytes("VmHWM") - before, 200ull << 20);
}

TEST_F(NetworkBoundsTest, AnswersNestedWithoutEndAreRefusedAndTheProcessLives) {
  const auto site = state<SiteConfig>();
  ASSERT_TRUE(site->is_set());
  const std::string deep = nested_arrays(10'000);  // 20 KB
  for (const char* path : {"/api/client/feed", "/api/client/updates"})
    net.route(site->host, path, [deep](const fakenet::Request&) {
      return fakenet::Reply::text(200, deep, "application/json");
    });
  net.route("api.modrinth.com", "/v2/search", [deep](const fakenet::Request&) {
    return fakenet::Reply::text(200, deep, "application/json");
  });
  // The feed never fails: an unreadable body reads as a site with no news.
  EXPECT_EQ(value_of("site_news_feed").dump(), R"({"connected":true,"news":[]})");
  EXPECT_EQ(
      call("mods_search", kSearch).dump(),
      R"({"ok":false,"error":"error decoding response body: nested deeper than 127 levels"})");
  const auto update = value_of("updates_check");
  EXPECT_EQ(update["status"], "error");
  EXPECT_EQ(update["error"], "Invalid update manifest from " + site->host +
                                 ": error decoding response body: nested deeper than 127 levels");
  EXPECT_EQ(call("settings_get")["ok"], true);
}

// Every task thread waits on a catalogue that sends a byte at a time; another
// task command still answers, because each search ends at its deadline.
TEST_F(NetworkBoundsTest, ASlowCatalogueCannotHoldTheTaskPool) {
  state<mods::ModrinthSettings>()->total_timeout = 3s;  // 30 s in the product
  net.route("api.modrinth.com", "/v2/search", [](const fakenet::Request&) {
    auto r = fakenet::Reply::text(200, std::string(4096, ' '), "application/json");
    r.trickle_bytes = 1;
    r.trickle_interval = 500ms;
    return r;
  });
  const unsigned pool = std::max(1u, std::thread::hardware_concurrency());
  const unsigned searches = std::max(8u, pool);
  std::mutex mu;
  std::vector<std::string> errors;
  for (unsigned i = 0; i < searches; ++i)
    shell.submit({"main", "mods_search", kSearch}, [&](const nlohmann::ordered_json& envelope) {
      std::lock_guard lock(mu);
      errors.push_back(envelope.value("error", ""));
    });
  // Every task thread is in a search once the server has seen as many of them.
  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    return net.request_count() >= std::min(pool, searches);
  }));
  // Without the deadline the searches would hold every thread for half an hour,
  // and the engine's own total limit would end them only after two minutes.
  const auto other =
      shell.call("mods_install", {{"profileId", "nope"}, {"slug", "x"}}, "main", 60s);
  EXPECT_EQ(other.dump(), R"({"ok":false,"error":"Profile not found"})");

  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    std::lock_guard lock(mu);
    return errors.size() == searches;
  }));
  for (const auto& e : errors) EXPECT_TRUE(e.starts_with("Operation timed out after ")) << e;
}

}  // namespace
}  // namespace qx
