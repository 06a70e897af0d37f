/*
 * Checks how `server_status` builds one status record by asking up to three sources in turn: the
 * site's own status endpoint, then `kFirst`, then `kSecond`. A source whose answer cannot be used
 * hands over to the next one. When none answers, the record is offline with the error "Server
 * unreachable". The fixture routes the fake network into the engine, records every request made
 * and strips the clock-dependent `checkedAt` before records are compared.
 */
#include "mods/server_status.h"

#include <gtest/gtest.h>

#include "fakenet/fakenet.h"
#include "support/loopback_limit.h"

namespace qx::mods {
namespace {

using nlohmann::json;

// Hosts in the order they are asked; `kSite` is skipped when no site is configured.
constexpr const char* kSite = "quarrix-client.example";
constexpr const char* kFirst = "api.mcstatus.io";
constexpr const char* kSecond = "api.mcsrvstat.us";

// Without a route, a host fails, so each test only routes the sources it wants to answer.
class ServerStatusTest : public ::testing::Test {
 protected:
  ServerStatusTest() { net_.route_engine(engine_); }

  // The services are on loopback: the product's 2 s connect limit could pass
  // before a loaded machine answers.
  db::ServerStatus ask(std::string_view address,
                       StatusLimits limits = {qx::testing::kLoopbackLimit,
                                              qx::testing::kLoopbackLimit}) {
    // `limits` holds two durations; the hanging-sources test below passes 200 ms and 300 ms.
    return server_status(engine_, site_, address, limits);
  }
  // The record without its clock-dependent members.
  static json stable(const db::ServerStatus& s) {
    // The round trip through `dump` and `parse` gives a plain `json` that compares equal to the
    // literal expected records.
    json j = json::parse(db::server_status_to_json(s).dump());
    // Only a loose check is made on the timestamp text: it must start with "20".
    EXPECT_TRUE(j["checkedAt"].get<std::string>().starts_with("20")) << j["checkedAt"];
    j.erase("checkedAt");
    return j;
  }
  // Each entry is host plus target, query string included, so the tests can compare the exact URLs
  // in the order they were asked.
  std::vector<std::string> hosts_asked() const {
    std::vector<std::string> out;
    for (const auto& r : net_.requests()) out.push_back(r.host + r.target);
    return out;
  }

  fakenet::Server net_;
  http::Engine engine_;
  SiteConfig site_ = SiteConfig::from_url("https://quarrix-client.example");
};

// No source is routed here, so all three are tried and fail. The address is trimmed and
// lower-cased before use, and its colon is percent-encoded as %3A in both the query-string and the
// path forms.
TEST_F(ServerStatusTest, AddressIsTrimmedLowerCasedAndEncodedForEachSourceInOrder) {
  const auto s = ask("  Play.Example.NET:25565 ");
  EXPECT_EQ(s.address, "play.example.net:25565");
  EXPECT_EQ(s.error, "Server unreachable");
  EXPECT_FALSE(s.online);
  EXPECT_EQ(hosts_asked(), (std::vector<std::string>{
                               std::string(kSite) + "/api/status?address=play.example.net%3A25565",
                               std::string(kFirst) + "/v2/status/java/play.example.net%3A25565",
                               std::string(kSecond) + "/3/play.example.net%3A25565"}));
  for (const auto& r : net_.requests())
    EXPECT_EQ(r.headers.get("User-Agent"), "Quarrix-Client/1.0");
}

// Only the site is routed, and it answers both cases. A players max of 4294967298 becomes 2, which
// is that number taken modulo 2^32. The strings in a motd `clean` array are joined with spaces and
// the number 5 is skipped. A fractional latency such as 4.5 is not used; the elapsed time is
// reported instead. A motd that is all blank becomes null, and "data:image" alone is not kept as
// an icon.
TEST_F(ServerStatusTest, SourceOneFieldRules) {
  const struct {
    const char* name;
    json body;
    json expected;  // without checkedAt; latency -1 means "elapsed"
  } cases[] = {
      {"full answer",
       {{"online", true},
        {"latency", 42},
        {"players", {{"online", 5}, {"max", 4294967298ull}}},
        {"version", {{"name_clean", "1.21.11"}}},
        {"motd", {{"clean", {"A", 5, "B"}}}},
        {"icon", "data:image/png;base64,AAAA"}},
       {{"address", "s"},
        {"online", true},
        {"playersOnline", 5},
        {"playersMax", 2},
        {"version", "1.21.11"},
        {"motd", "A B"},
        {"latencyMs", 42},
        {"icon", "data:image/png;base64,AAAA"},
        {"error", nullptr}}},
      {"version as text, blank motd, short icon",
       {{"online", false},
        {"latency", 4.5},
        {"version", "Paper 1.21"},
        {"motd", {{"clean", {"", " "}}}},
        {"icon", "data:image"}},
       {{"address", "s"},
        {"online", false},
        {"playersOnline", 0},
        {"playersMax", 0},
        {"version", "Paper 1.21"},
        {"motd", nullptr},
        {"latencyMs", -1},
        {"icon", nullptr},
        {"error", nullptr}}},
  };
  for (const auto& c : cases) {
    net_.route(kSite, "/api/status",
               [&](const fakenet::Request&) { return fakenet::Reply::json(c.body); });
    json got = stable(ask("s"));
    // A -1 in the expected record stands for "measured"; the real value can only be checked for
    // being an unsigned number, then it is overwritten so the records can be compared.
    if (c.expected["latencyMs"] == -1) {
      EXPECT_TRUE(got["latencyMs"].is_number_unsigned()) << c.name;
      got["latencyMs"] = -1;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_EQ(net_.request_count(), 2u) << "source 1 answered both times";
}

// An `online` that is not a boolean makes the site's answer unusable, so `kFirst` is asked. There
// a newline in the motd turns into a space, an http icon is dropped and the latency is measured.
TEST_F(ServerStatusTest, SourceOneWithoutBooleanOnlineFallsToSourceTwo) {
  net_.route(kSite, "/api/status", [](const fakenet::Request&) {
    return fakenet::Reply::json({{"online", "yes"}});
  });
  net_.route(kFirst, "/v2/status/java/*", [](const fakenet::Request&) {
    return fakenet::Reply::json({{"online", true},
                                 {"players", {{"online", 1}, {"max", 20}}},
                                 {"version", {{"name_clean", "1.21"}}},
                                 {"motd", {{"clean", "line one\nline two"}}},
                                 {"icon", "http://x/icon.png"}});
  });
  const auto s = ask("mc.example");
  EXPECT_TRUE(s.online);
  EXPECT_EQ(s.motd, "line one line two");
  EXPECT_EQ(s.version, "1.21");
  EXPECT_EQ(s.players_max, 20u);
  EXPECT_EQ(s.icon, std::nullopt);
  EXPECT_TRUE(s.latency_ms.has_value());
  EXPECT_EQ(s.error, std::nullopt);
  EXPECT_EQ(net_.request_count(), 2u);
}

// The site and `kFirst` are not routed and fail, so `kSecond` decides. An offline answer has no
// latency, and an empty `clean` array becomes the empty motd rather than null. A 200 reply that is
// not JSON gives a bare offline record with no error, unlike the case where all sources fail.
TEST_F(ServerStatusTest, SourceThreeRules) {
  net_.route(kSecond, "/3/*", [](const fakenet::Request& r) {
    if (r.path.ends_with("/off"))
      return fakenet::Reply::json({{"online", false}, {"motd", {{"clean", json::array()}}}});
    if (r.path.ends_with("/text")) return fakenet::Reply::text(200, "not json");
    return fakenet::Reply::json(
        {{"online", true}, {"version", "1.8-1.21"}, {"motd", {{"clean", json::array()}}}});
  });
  const auto off = ask("off");
  EXPECT_FALSE(off.online);
  EXPECT_EQ(off.latency_ms, std::nullopt);
  EXPECT_EQ(off.motd, "") << "an empty array is kept as the empty text";
  EXPECT_EQ(off.error, std::nullopt);

  const auto text = stable(ask("text"));
  EXPECT_EQ(text, (json{{"address", "text"},
                        {"online", false},
                        {"playersOnline", 0},
                        {"playersMax", 0},
                        {"version", nullptr},
                        {"motd", nullptr},
                        {"latencyMs", nullptr},
                        {"icon", nullptr},
                        {"error", nullptr}}));

  const auto on = ask("on");
  EXPECT_TRUE(on.online);
  EXPECT_TRUE(on.latency_ms.has_value());
  EXPECT_EQ(on.version, "1.8-1.21");
}

// An empty `SiteConfig` makes only the two outside sources get asked, `kFirst` first.
TEST_F(ServerStatusTest, NoSiteSkipsSourceOne) {
  site_ = SiteConfig{};
  ask("x");
  ASSERT_EQ(net_.request_count(), 2u);
  EXPECT_EQ(net_.requests()[0].host, kFirst);
}

// Every source would answer "online", but only after 20 s: an unreachable
// server is what the limits left, whether a request was still connecting or
// already waiting for its answer when its limit ended it.
TEST_F(ServerStatusTest, ThreeHangingSourcesEndAtTheirLimits) {
  // All three sources are routed to one delayed reply, so only the limits can end each request.
  for (const auto& [host, path] :
       {std::pair{kSite, "/api/status"}, std::pair{kFirst, "/v2/status/java/*"},
        std::pair{kSecond, "/3/*"}})
    net_.route(host, path, [](const fakenet::Request&) {
      auto r = fakenet::Reply::json({{"online", true}});
      r.delay = std::chrono::seconds(20);
      return r;
    });
  // Neither 200 ms nor 300 ms gets near the 20 s delay, so all three requests end at a limit.
  const auto s =
      ask("x", StatusLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(300)});
  EXPECT_FALSE(s.online);
  EXPECT_EQ(s.error, "Server unreachable");
}

}  // namespace
}  // namespace qx::mods
