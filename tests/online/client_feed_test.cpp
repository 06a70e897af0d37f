/*
 * Checks what `site_news_feed` returns for each kind of reply from the site's feed endpoint, using
 * a fake network routed into the HTTP engine. Each case installs a reply with `answer` and then
 * calls `feed`, so every case sends a fresh request. A 404, a dropped connection or an empty
 * `SiteConfig` all give the offline record. A body that comes back is kept, with `connected`
 * forced to true, or replaced by an empty online feed when it is blank or not JSON.
 */
#include "mods/client_feed.h"

#include <gtest/gtest.h>

#include "fakenet/fakenet.h"
#include "support/loopback_limit.h"

namespace qx::mods {
namespace {

using nlohmann::json;

// Each test gets its own fake server, engine and site, so routes and the request log never carry
// over between tests.
class ClientFeedTest : public ::testing::Test {
 protected:
  // Sends the engine's requests to the fake server instead of the real network.
  ClientFeedTest() { net_.route_engine(engine_); }
  // Uses the loopback limit so a slow, loaded machine is not mistaken for a site that never
  // answered.
  json feed() { return site_news_feed(engine_, site_, qx::testing::kLoopbackLimit); }
  // Replaces the route on each call, so only the latest reply is served for the feed path.
  void answer(fakenet::Reply reply) {
    net_.route("quarrix-client.example", "/api/client/feed",
               [reply](const fakenet::Request&) { return reply; });
  }

  fakenet::Server net_;
  http::Engine engine_;
  SiteConfig site_ = SiteConfig::from_url("https://quarrix-client.example");
};

// The site's body is kept as it was sent, except that an object always gets `connected: true`,
// even when the site said false. An array is returned unchanged. A 404 counts as offline, but a
// 200 with an empty or non-JSON body counts as online with no news.
TEST_F(ClientFeedTest, AnswersByWhatTheSiteSent) {
  const json offline = {{"connected", false}, {"news", json::array()}};
  const json empty_online = {{"connected", true}, {"news", json::array()}};
  const struct {
    const char* name;
    fakenet::Reply reply;
    json expected;
  } cases[] = {
      {"404", fakenet::Reply::not_found(), offline},
      {"empty body", fakenet::Reply::text(200, ""), empty_online},
      {"not JSON", fakenet::Reply::text(200, "<html>"), empty_online},
      {"object with connected false",
       fakenet::Reply::json({{"connected", false}, {"news", {{{"title", "t"}}}}, {"z", 1}}),
       {{"connected", true}, {"news", {{{"title", "t"}}}}, {"z", 1}}},
      {"array", fakenet::Reply::json(json::array({1, 2})), json::array({1, 2})},
  };
  for (const auto& c : cases) {
    answer(c.reply);
    EXPECT_EQ(feed(), c.expected) << c.name;
  }
  // Only the last request is checked, and every case sent one, so this is the array case's
  // request.
  const auto log = net_.requests();
  EXPECT_EQ(log.back().headers.get("User-Agent"), "Quarrix-Client/1.0");
  answer(fakenet::Reply::json({{"zz", 1}}));
  // The result serialises with its keys sorted bytewise, so "connected" comes before "zz" even
  // though it was added later.
  EXPECT_EQ(feed().dump(), R"({"connected":true,"zz":1})") << "keys in byte order";
}

TEST_F(ClientFeedTest, UnreachableOrNoSite) {
  // A dropped connection gives the same offline record as a 404.
  net_.script("quarrix-client.example", "/api/client/feed", {fakenet::fault::drop()});
  EXPECT_EQ(feed(), (json{{"connected", false}, {"news", json::array()}}));
  // With no site set, the feed is offline and no request is made at all; the log is cleared first
  // so the count covers only this call.
  site_ = SiteConfig{};
  net_.clear_log();
  EXPECT_EQ(feed(), (json{{"connected", false}, {"news", json::array()}}));
  EXPECT_EQ(net_.request_count(), 0u);
}

}  // namespace
}  // namespace qx::mods
