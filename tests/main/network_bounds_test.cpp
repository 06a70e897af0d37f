// What a hostile or broken server can do to the running app: answers that
// never end, answers nested without end, servers that trickle a byte at a time.
// Each ends as an answer to the page, and the process lives on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mods/modrinth_api.h"
#include "platform/runtime.h"
#include "platform/site_config.h"
#include "support/app_harness.h"
#include "support/eventually.h"
#include "support/peak_memory.h"

namespace qx {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::peak_growth;
using testing::reset_peak;
using testing::status_bytes;

const json kSearch = {{"query", "sod"},
                      {"mcVersion", "1.21.11"},
                      {"loader", "fabric"},
                      {"projectType", "mod"},
                      {"offset", 0}};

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
  EXPECT_LT(peak_growth(before), 200ull << 20);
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

// Answers read whole as free-form values end at their own cap, 8 MiB: at the
// 16 MiB of other answers one could grow the process by 273 MiB. Just past it,
// the update check says so, the feed reads as a site out of reach, and the
// server status asks its next source.
TEST_F(NetworkBoundsTest, AnswersReadWholeAsValuesEndAtTheirCap) {
  const auto site = state<SiteConfig>();
  ASSERT_TRUE(site->is_set());
  const auto body = std::make_shared<const std::string>(
      R"({"online":true,"latestVersion":"9.9.9","news":[],"pad":")" +
      std::string(http::kValueAnswerCap, ' ') + "\"}");
  for (const char* path : {"/api/client/feed", "/api/client/updates", "/api/status"})
    net.route(site->host, path, [body](const fakenet::Request&) {
      return fakenet::Reply::bytes(body, "application/json");
    });
  net.serve("api.mcstatus.io", "/v2/status/java/play.example.org", R"({"online":false})",
            "application/json");
  EXPECT_EQ(value_of("site_news_feed").dump(), R"({"connected":false,"news":[]})");
  const auto update = value_of("updates_check");
  EXPECT_EQ(update["status"], "error");
  EXPECT_EQ(update["error"], "Invalid update manifest from " + site->host + ": The answer from " +
                                 site->host + " is larger than 8 MiB.");
  const auto status = value_of("system_server_status", {{"address", "play.example.org"}});
  EXPECT_EQ(status["online"], false) << status.dump();
}

// A catalogue answer at its cap made of millions of hits answers with the
// twenty asked for, and reading it grows the process by a small multiple of
// its size (it once grew by gigabytes and answered with every empty hit).
TEST_F(NetworkBoundsTest, AHugeCatalogueAnswerYieldsTheHitsAskedFor) {
  const std::size_t cap = 16u << 20;
  auto answer = [&](std::string hits) {
    hits = R"({"hits":[)" + hits;
    while (hits.size() + 3 + 2 <= cap) hits += ",{}";
    return std::make_shared<const std::string>(hits + "]}");
  };
  std::string real;
  for (int i = 0; i < 25; ++i)
    real += (i == 0 ? "" : ",") + json{{"project_id", "P" + std::to_string(i)},
                                       {"slug", "s" + std::to_string(i)},
                                       {"title", "T"}}
                                      .dump();
  struct Case {
    const char* label;
    std::shared_ptr<const std::string> body;
    const char* first_slug;
    const char* last_slug;
  };
  const Case cases[] = {{"empty hits", answer("{}"), "", ""},
                        {"real hits first", answer(real), "s0", "s19"}};
  for (const auto& c : cases) {
    ASSERT_LE(c.body->size(), cap);
    net.route("api.modrinth.com", "/v2/search", [body = c.body](const fakenet::Request&) {
      return fakenet::Reply::bytes(body, "application/json");
    });
    reset_peak();
    const std::uint64_t before = status_bytes("VmRSS");
    const auto got = shell.call("mods_search", kSearch, "main", 120s);
    const std::uint64_t growth = peak_growth(before);
    ASSERT_EQ(got["ok"], true) << c.label << ": " << got.dump().substr(0, 300);
    ASSERT_EQ(got["value"].size(), 20u) << c.label;
    EXPECT_EQ(got["value"][0]["slug"], c.first_slug) << c.label;
    EXPECT_EQ(got["value"][19]["slug"], c.last_slug) << c.label;
    // The body, the fake server's sending in this same process, and what the
    // sanitizer holds back of freed blocks: a tree of every hit alone took
    // thirty times the body.
    EXPECT_LT(growth, 8 * cap) << c.label << ": grew by " << (growth >> 20) << " MiB";
  }
}

// Whether a search ended at its total deadline, in libcurl's words for the
// phase it was in (a loaded machine may still be connecting).
bool ended_at_deadline(const std::string& error) {
  return error.starts_with("Operation timed out after ") ||
         error.starts_with("Connection timed out after ") || error == "SSL connection timeout";
}

// Every task thread waits on a catalogue that sends a byte at a time, which
// no stall limit ends; another task command still answers, because each
// search ends at its deadline. The searches are dispatched before it, so it
// can only run on a thread that a search gave up.
TEST_F(NetworkBoundsTest, ASlowCatalogueCannotHoldTheTaskPool) {
  state<mods::ModrinthSettings>()->total_timeout = 3s;  // 30 s in the product
  net.route("api.modrinth.com", "/v2/search", [](const fakenet::Request&) {
    auto r = fakenet::Reply::text(200, std::string(4096, ' '), "application/json");
    r.trickle_bytes = 1;
    r.trickle_interval = 500ms;
    return r;
  });
  const std::size_t pool = state<Runtime>()->task_threads();
  // Shared with the replies, which may still come after a failed assertion.
  struct Ended {
    std::mutex mu;
    std::vector<std::string> errors;
    std::size_t count() {
      std::lock_guard lock(mu);
      return errors.size();
    }
  };
  const auto ended = std::make_shared<Ended>();
  for (std::size_t i = 0; i < pool; ++i)
    shell.submit({"main", "mods_search", kSearch}, [ended](const nlohmann::ordered_json& envelope) {
      std::lock_guard lock(ended->mu);
      ended->errors.push_back(envelope.value("error", ""));
    });
  shell.drain();
  const auto seen = [&] {
    std::size_t asked = 0;
    for (const auto& r : net.requests()) asked += r.host == "api.modrinth.com";
    return std::to_string(ended->count()) + " of " + std::to_string(pool) + " searches ended, " +
           std::to_string(asked) + " reached the catalogue";
  };
  // Without the deadline the searches would hold every thread for half an hour,
  // and the engine's own total limit would end them only after two minutes.
  nlohmann::ordered_json other;
  try {
    other = shell.call("site_news_feed", json::object(), "main", 60s);
  } catch (const std::exception& e) {
    FAIL() << e.what() << "; " << seen();
  }
  const std::size_t ended_before = ended->count();
  EXPECT_EQ(other["ok"], true) << other.dump();
  EXPECT_GE(ended_before, 1u) << "it answered when " << seen();

  ASSERT_TRUE(testing::eventually([&] {
    shell.drain();
    return ended->count() == pool;
  })) << seen();
  std::lock_guard lock(ended->mu);
  for (const auto& e : ended->errors) EXPECT_TRUE(ended_at_deadline(e)) << e;
}

}  // namespace
}  // namespace qx
