/*
 * Drives check_for_updates against a fake site that answers /api/client/updates. It reads both the
 * returned UpdateStatus and the "updates:change" events recorded during the call. UpdaterState
 * keeps the last known release between checks, so tests that check several times see earlier
 * results carried forward. A failed check keeps the earlier release and reports only the error; a
 * later good one clears that error.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>

#include "fakenet/fakenet.h"
#include "support/loopback_limit.h"

namespace qx::updater {
namespace {

using nlohmann::json;

constexpr const char* kHost = "quarrix-client.example";

class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateCheckTest() { net_.route_engine(engine_); }

  // Each call replaces the route's answer, so a test can change the reply between checks.
  void answer(fakenet::Reply reply) {
    net_.route(kHost, "/api/client/updates", [reply](const fakenet::Request&) { return reply; });
  }
  db::UpdateStatus check() {
    return check_for_updates(events_, updater_, engine_, site_, qx::testing::kLoopbackLimit);
  }
  // Fails the test if any other event name was recorded, then lists the statuses in the order they
  // were emitted.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_.events()) {
      EXPECT_EQ(name, "updates:change");
      out.push_back(payload["status"].get<std::string>());
    }
    return out;
  }

  fakenet::Server net_;
  http::Engine engine_;
  RecordingEventSink events_;
  SiteConfig site_ = SiteConfig::from_url("https://quarrix-client.example");
  UpdaterState updater_{site_};
};

// The fresh state is compared as dumped text, so key order and nulls both count; the two page URLs
// are built from the site URL.
TEST_F(UpdateCheckTest, StatusJsonHasAll24KeysInOrder) {
  EXPECT_EQ(
      db::to_json(updater_.status()).dump(),
      R"({"status":"idle","currentVersion":"1.0.64","latestVersion":"1.0.64","optional":true,)"
      R"("progress":null,"downloadedBytes":null,"totalBytes":null,"releaseDate":null,)"
      R"("releaseTitle":null,"releaseNotes":null,"downloadUrl":null,"fileName":null,)"
      R"("sizeBytes":null,"sha256":null,"binaryUrl":null,"binarySha256":null,)"
      R"("binarySizeBytes":null,"changes":[],"releases":[],)"
      R"("updatesPageUrl":"https://quarrix-client.example/client/updates",)"
      R"("downloadPageUrl":"https://quarrix-client.example/client/download",)"
      R"("installerPath":null,"checkedAt":null,"error":null})");
}

TEST_F(UpdateCheckTest, ABusyStatusIsReturnedWithoutRequestOrEvent) {
  // A busy status short-circuits: the stored status comes back unchanged.
  for (const char* busy : {"downloading", "applying"}) {
    db::UpdateStatus s = updater_.status();
    s.status = busy;
    updater_.set_status(s);
    EXPECT_EQ(check().status, busy);
  }
  EXPECT_EQ(net_.request_count(), 0u);
  EXPECT_TRUE(events_.events().empty());
}

// An empty manifest counts as up to date, "v1.0.64" equals the current version despite the leading
// v, and "1.0.64-rc1" is not treated as newer.
TEST_F(UpdateCheckTest, LatestVersionDecidesAvailability) {
  const struct {
    json manifest;
    const char* status;
  } cases[] = {
      {json::object(), "up-to-date"},
      {{{"latestVersion", "v1.0.64"}}, "up-to-date"},
      {{{"latestVersion", "1.0.64-rc1"}}, "up-to-date"},
      {{{"latestVersion", "1.0.65"}}, "available"},
      {{{"latestVersion", "1.1.0"}}, "available"},
  };
  for (const auto& c : cases) {
    answer(fakenet::Reply::json(c.manifest));
    const auto s = check();
    EXPECT_EQ(s.status, c.status) << c.manifest;
    // None of these manifests has a "latest" object, so no release fields are filled.
    EXPECT_EQ(s.release_title, std::nullopt) << "no latest release";
    EXPECT_EQ(s.total_bytes, std::nullopt);
    EXPECT_TRUE(s.checked_at.has_value());
    EXPECT_EQ(s.error, std::nullopt);
  }
  const auto log = net_.requests();
  // The current version travels in the query string.
  EXPECT_EQ(log.back().target, "/api/client/updates?current=1.0.64");
  EXPECT_EQ(log.back().headers.get("User-Agent"), "Quarrix-Client/1.0.64");
}

TEST_F(UpdateCheckTest, FailuresKeepTheEarlierReleaseAndSayWhy) {
  // A first good answer fills the release fields; total_bytes is taken from binarySizeBytes.
  answer(fakenet::Reply::json({{"latest",
                                {{"version", "1.0.70"},
                                 {"binaryUrl", "https://quarrix-client.example/downloads/q.exe.gz"},
                                 {"binarySizeBytes", 10},
                                 {"title", "Big"}}}}));
  const auto good = check();
  ASSERT_EQ(good.status, "available");
  EXPECT_EQ(good.total_bytes, 10u);

  const struct {
    fakenet::Reply reply;
    std::string error;
  } cases[] = {
      // The site's answers come from the site (first: a refusal ends its
      // connection, and the drops below want one to reuse).
      {fakenet::Reply::redirect("https://evil.example/api/client/updates"),
       "Invalid update manifest from quarrix-client.example: Refused a redirect to evil.example, "
       "which is not an allowed host."},
      {fakenet::Reply::redirect("https://127.0.0.1/api/client/updates"),
       "Invalid update manifest from quarrix-client.example: Refused a redirect to 127.0.0.1, "
       "which is not an allowed host."},
      {fakenet::Reply::text(404, "gone"), "Update server returned HTTP 404"},
      {fakenet::Reply::text(200, "<html>"),
       "Invalid update manifest from quarrix-client.example: "},
      {fakenet::Reply::text(200, ""), "Invalid update manifest from quarrix-client.example: "},
  };
  for (const auto& c : cases) {
    // Cleared per case so statuses() sees only this check's events.
    events_.clear();
    answer(c.reply);
    const auto s = check();
    EXPECT_EQ(s.status, "error");
    ASSERT_TRUE(s.error.has_value());
    // Prefix match, because parse errors append their own detail.
    EXPECT_TRUE(s.error->starts_with(c.error)) << *s.error;
    EXPECT_EQ(s.release_title, "Big") << "the earlier release stays";
    EXPECT_EQ(s.latest_version, "1.0.70");
    // Each failed check still announces "checking" before "error".
    EXPECT_EQ(statuses(), (std::vector<std::string>{"checking", "error"}));
  }
  // Two drops: libcurl retries once on a fresh connection when a reused one dies.
  net_.script(kHost, "/api/client/updates", {fakenet::fault::drop(), fakenet::fault::drop()});
  EXPECT_EQ(check().error, "Could not reach quarrix-client.example to check for updates.");

  answer(fakenet::Reply::json(json::object()));
  EXPECT_EQ(check().error, std::nullopt) << "a successful check clears the error";
}

TEST_F(UpdateCheckTest, NoSiteMakesNoRequest) {
  site_ = SiteConfig{};
  const auto s = check();
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.error, "No product site is set in this build.");
  EXPECT_EQ(net_.request_count(), 0u);
}

}  // namespace
}  // namespace qx::updater
