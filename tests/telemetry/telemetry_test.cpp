/*
 * Tests the telemetry component against a fake network server and a fresh store. Each test builds
 * a Telemetry through make(), which saves the enable setting first, then drives the queue, flush,
 * report and send paths. It checks both what the fake route received and what the store holds. The
 * route records each POST body in posted_ under mu_, can block while hold_ is set, and answers
 * with status_, so tests steer failures and timing by changing those three fields.
 */
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "db/store_fixture.h"
#include "fakenet/fakenet.h"
#include "support/loopback_limit.h"

namespace qx::telemetry {
namespace {

using db::TelemetryEntry;

constexpr const char* kSiteHost = "quarrix-client.example";
constexpr const char* kPath = "/api/client/telemetry";

// Platform and version are fixed, so two entries with the same event and id serialise to the same
// text; "1.0.64" reappears in the User-Agent check.
TelemetryEntry entry(std::string event, std::string id = "id-1") {
  return TelemetryEntry{std::move(event), "linux", "1.0.64", std::move(id)};
}

class TelemetryTest : public db::testing::StoreTest {
 protected:
  TelemetryTest() : runtime_(main_, 2, 2) {
    net_.route_engine(engine_);
    // The body is recorded before the hold wait, so a test polling posted_ knows the POST has
    // arrived while its reply is still held back.
    net_.route(kSiteHost, kPath, [this](const fakenet::Request& r) {
      std::unique_lock lock(mu_);
      posted_.push_back(r.body);
      if (hold_) cv_.wait(lock, [&] { return !hold_; });
      return fakenet::Reply::text(status_, "");
    });
  }

  // Each call opens a new AppDb and writes enableTelemetry before Telemetry is constructed; the 20
  // ms loop_pause keeps the flush-loop test short.
  std::shared_ptr<Telemetry> make(bool enabled,
                                  SiteConfig site = SiteConfig::from_url(std::string("https://") +
                                                                         kSiteHost)) {
    db_ = std::make_unique<db::AppDb>(open());
    auto settings = db::get_settings(*db_);
    settings.enableTelemetry = enabled;
    EXPECT_TRUE(db::save_settings(*db_, settings).ok());
    TelemetryTimings timings;
    timings.loop_pause = std::chrono::milliseconds(20);
    timings.request_limit = qx::testing::kLoopbackLimit;
    return std::make_shared<Telemetry>(*db_, engine_, runtime_, std::move(site), timings);
  }

  // The promise lives on this stack frame and the callback captures it by reference, so the wait
  // must finish before returning.
  void flush_and_wait(Telemetry& t) {
    std::promise<void> done;
    t.flush([&] { done.set_value(); });
    done.get_future().wait();
  }

  // Returns a copy taken under the lock, because the server thread may still be appending.
  std::vector<std::string> posted() {
    std::lock_guard lock(mu_);
    return posted_;
  }
  std::string stored_queue() { return db::kv_get(*db_, kPendingKey).value_or("<none>"); }

  fakenet::Server net_;
  http::Engine engine_;
  QueueMainThread main_;
  Runtime runtime_;
  std::unique_ptr<db::AppDb> db_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> posted_;
  bool hold_ = false;
  int status_ = 204;
};

// 201 entries are enqueued, so the oldest, e0, is dropped and e1 becomes the front. Three damaged
// texts follow: a non-array, an entry without clientId, and trailing text after the array. Each
// one loads as empty, is left as stored, and is replaced by the next enqueue.
TEST_F(TelemetryTest, QueueKeepsTheNewest200AndReadsDamagedTextAsEmpty) {
  auto t = make(true);
  for (int i = 0; i < 200; ++i) t->queue().enqueue(entry("e" + std::to_string(i)));
  t->queue().enqueue(entry("last"));
  const auto queue = t->queue().load();
  ASSERT_EQ(queue.size(), 200u);
  EXPECT_EQ(queue.front().event, "e1");
  EXPECT_EQ(queue.back().event, "last");

  for (const std::string damaged :
       {R"({"a":1})",
        R"([{"event":"a","platform":"p","version":"v","clientId":"c"},)"
        R"({"event":"b","platform":"p","version":"v"}])",
        R"([{"event":"a","platform":"p","version":"v","clientId":"c"}] x)"}) {
    ASSERT_TRUE(db::kv_set(*db_, kPendingKey, damaged).ok());
    EXPECT_TRUE(t->queue().load().empty()) << damaged;
    EXPECT_EQ(stored_queue(), damaged) << "loading never writes";
    t->queue().enqueue(entry("one"));
    EXPECT_EQ(stored_queue(),
              R"([{"event":"one","platform":"linux","version":"1.0.64","clientId":"id-1"}])");
  }
}

// Each delivered text removes one matching stored entry. Two copies of "same" remove two of the
// three, the text that was never queued removes nothing, and the rest keep their order.
TEST_F(TelemetryTest, DeliveredTextsRemoveOneStoredEntryEach) {
  auto t = make(true);
  for (int i = 0; i < 3; ++i) t->queue().enqueue(entry("same"));
  t->queue().enqueue(entry("other"));
  const std::string same = telemetry_entry_json(entry("same"));
  t->queue().remove_delivered({same, same, telemetry_entry_json(entry("never queued"))});
  const auto left = t->queue().load();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].event, "same");
  EXPECT_EQ(left[1].event, "other");
}

// A non-blank id is returned untrimmed. A whitespace-only one is replaced by a 36-character id
// with '4' at index 14, the UUID version-4 layout, and that id is stored.
TEST_F(TelemetryTest, ClientIdIsKeptOrReplacedWhenBlank) {
  auto t = make(true);
  ASSERT_TRUE(db::kv_set(*db_, kClientIdKey, " kept ").ok());
  EXPECT_EQ(ensure_telemetry_client_id(*db_), " kept ");
  ASSERT_TRUE(db::kv_set(*db_, kClientIdKey, "   ").ok());
  const std::string fresh = ensure_telemetry_client_id(*db_);
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_EQ(fresh[14], '4');
  EXPECT_EQ(db::kv_get(*db_, kClientIdKey), fresh);
}

// Scheme and host match case-insensitively and an explicit :443 is accepted. Another port, plain
// http, another host, a longer host, a userinfo prefix and a missing scheme are all refused. With
// an empty SiteConfig, no URL is allowed.
TEST_F(TelemetryTest, EndpointMustBeHttpsOnTheSiteHost) {
  const SiteConfig site = SiteConfig::from_url("https://quarrix-client.example");
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://quarrix-client.example/api/client/telemetry", true},
      {"HTTPS://Quarrix-Client.example:443/x", true},
      {"https://quarrix-client.example:8443/x", false},
      {"http://quarrix-client.example/api/client/telemetry", false},
      {"https://evil.example/api/client/telemetry", false},
      {"https://quarrix-client.example.evil/x", false},
      {"https://quarrix-client.example@evil.example/x", false},
      {"quarrix-client.example/x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(telemetry_endpoint_allowed(c.url, site), c.allowed) << c.url;
  EXPECT_FALSE(telemetry_endpoint_allowed("https://x/y", SiteConfig{}));
}

// file_text() is compared whole, so while disabled neither record_event nor three flushes write
// anything; report() still answers ok without a request.
TEST_F(TelemetryTest, OffMeansNoRequestAndAnUnchangedStore) {
  auto t = make(false);
  t->queue().enqueue(entry("queued while off"));
  const std::string before = file_text();
  t->record_event("client_use");
  for (int i = 0; i < 3; ++i) flush_and_wait(*t);
  EXPECT_EQ(net_.request_count(), 0u);
  EXPECT_EQ(file_text(), before);
  EXPECT_TRUE(t->report("e", "p", "v", "c").ok());
  EXPECT_EQ(net_.request_count(), 0u);
}

// With 500, the first flush posts "a" once and keeps both entries. With 204, it posts "a" then
// "b", three bodies in all, and empties the queue.
TEST_F(TelemetryTest, FlushSendsInOrderAndStopsAtTheFirstFailure) {
  auto t = make(true);
  t->queue().enqueue(entry("a"));
  t->queue().enqueue(entry("b"));
  status_ = 500;
  flush_and_wait(*t);
  EXPECT_EQ(posted().size(), 1u) << "the second entry is not tried after a failure";
  EXPECT_EQ(t->queue().load().size(), 2u);

  status_ = 204;
  flush_and_wait(*t);
  EXPECT_EQ(posted().size(), 3u);
  EXPECT_EQ(posted()[1], telemetry_entry_json(entry("a")));
  EXPECT_EQ(posted()[2], telemetry_entry_json(entry("b")));
  EXPECT_TRUE(t->queue().load().empty());
  const auto log = net_.requests();
  const auto& r = log.back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.headers.get("User-Agent"), "Quarrix-Client/1.0.64");
  EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
}

// Any non-success status becomes a sentence naming the code, a 301 included. A dropped connection
// also fails.
TEST_F(TelemetryTest, SendFailuresAreSentences) {
  auto t = make(true);
  status_ = 301;
  EXPECT_EQ(t->send(entry("a")).message(), "Telemetry server returned HTTP 301.");
  status_ = 404;
  EXPECT_EQ(t->send(entry("a")).message(), "Telemetry server returned HTTP 404.");
  net_.script(kSiteHost, kPath, {fakenet::fault::drop()});
  EXPECT_FALSE(t->send(entry("a")).ok());
}

// The page's report is sent at once: null once the site took it, with nothing
// queued; a failed send is queued for the next flush and answers its sentence.
TEST_F(TelemetryTest, ReportSendsAtOnceAndQueuesOnlyWhatFailed) {
  // A given clientId is trimmed, and a blank one falls back to the stored id; both sends succeed,
  // so nothing is queued.
  auto t = make(true);
  ASSERT_TRUE(db::kv_set(*db_, kClientIdKey, "stored-id").ok());
  EXPECT_TRUE(t->report("e", "p", "v", "  given  ").ok());
  EXPECT_TRUE(t->report("e", "p", "v", "   ").ok());
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_EQ(posted()[0], R"({"event":"e","platform":"p","version":"v","clientId":"given"})");
  EXPECT_EQ(posted()[1], R"({"event":"e","platform":"p","version":"v","clientId":"stored-id"})");
  EXPECT_TRUE(t->queue().load().empty());

  status_ = 503;
  EXPECT_EQ(t->report("e", "p", "v", "x").message(), "Telemetry server returned HTTP 503.");
  EXPECT_EQ(posted().size(), 3u);
  ASSERT_EQ(t->queue().load().size(), 1u);
  EXPECT_EQ(t->queue().load()[0].clientId, "x");

  // The queued entry goes with the next flush once the site takes it again.
  status_ = 204;
  flush_and_wait(*t);
  ASSERT_EQ(posted().size(), 4u);
  EXPECT_EQ(posted()[3], R"({"event":"e","platform":"p","version":"v","clientId":"x"})");
  EXPECT_TRUE(t->queue().load().empty());
}

// Each event is one small record: a text past its bound is refused before it
// is sent or queued, and a queue an older build stored with such an entry
// reads as empty (the next save replaces it), so the queue can never grow the
// store past what it may hold.
TEST_F(TelemetryTest, TextsPastTheirBoundAreNeitherSentNorQueued) {
  // 500 makes the at-bound report below fail and be queued, which shows that oversize entries are
  // refused before any send.
  auto t = make(true);
  status_ = 500;
  // Exactly kEntryTextMaxBytes passes and one byte more is refused, for every field.
  const std::string at(kEntryTextMaxBytes, 'a'), past(kEntryTextMaxBytes + 1, 'p');
  const struct {
    const char* key;
    TelemetryEntry entry;
  } cases[] = {
      {"event", {past, "p", "v", "c"}},
      {"platform", {"e", past, "v", "c"}},
      {"version", {"e", "p", past, "c"}},
      {"clientId", {"e", "p", "v", " " + past + " "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(
        t->report(c.entry.event, c.entry.platform, c.entry.version, c.entry.clientId).message(),
        "The telemetry event's \"" + std::string(c.key) + "\" is longer than 128 bytes.");
  }
  EXPECT_TRUE(posted().empty());
  // Refused reports never create the pending key.
  EXPECT_EQ(db::kv_get(*db_, kPendingKey), std::nullopt);
  // At the bound it goes out, and is queued when the site refuses it.
  EXPECT_EQ(t->report(at, at, at, at).message(), "Telemetry server returned HTTP 500.");
  EXPECT_EQ(t->queue().load(), (std::vector<TelemetryEntry>{{at, at, at, at}}));

  // One valid entry plus one oversize entry: the whole stored queue reads as empty, and the next
  // enqueue replaces it.
  const std::string older =
      db::telemetry_queue_to_text({{"e", "p", "v", "c"}, {past, "p", "v", "c"}});
  ASSERT_TRUE(db::kv_set(*db_, kPendingKey, older).ok());
  EXPECT_TRUE(t->queue().load().empty());
  t->queue().enqueue(entry("one"));
  EXPECT_EQ(t->queue().load(), std::vector<TelemetryEntry>{entry("one")});
}

// Without a site, record_event queues nothing, flush sends nothing, and report answers with its
// own sentence.
TEST_F(TelemetryTest, NoSiteMeansNothingQueuedOrSent) {
  auto t = make(true, SiteConfig{});
  t->record_event("client_use");
  flush_and_wait(*t);
  EXPECT_EQ(db::kv_get(*db_, kPendingKey), std::nullopt);
  EXPECT_EQ(t->report("e", "p", "v", "c").message(), "No product site is set in this build.");
  EXPECT_EQ(net_.request_count(), 0u);
}

// Repeated 50 times because the result depends on thread timing. "late" is recorded while the POST
// for "held" is blocked in the fake. The same flush must then post "late" too: exactly two bodies,
// "held" not posted twice, and an empty queue.
TEST_F(TelemetryTest, AnEntryQueuedWhileAFlushSendsSurvivesAndNothingIsPostedTwice) {
  auto t = make(true);
  for (int round = 0; round < 50; ++round) {
    posted_.clear();
    t->queue().enqueue(entry("held"));
    {
      std::lock_guard lock(mu_);
      hold_ = true;
    }
    std::promise<void> done;
    t->flush([&] { done.set_value(); });
    // Wait until the POST is held by the fake, then queue an event and ask
    // for another flush, as the start-up's first event does.
    for (;;) {
      std::unique_lock lock(mu_);
      if (!posted_.empty()) break;
      lock.unlock();
      std::this_thread::yield();
    }
    t->record_event("late");
    {
      std::lock_guard lock(mu_);
      hold_ = false;
    }
    cv_.notify_all();
    done.get_future().wait();
    // The running flush went round again for "late".
    const auto sent = posted();
    ASSERT_EQ(sent.size(), 2u) << "round " << round;
    EXPECT_EQ(sent[0], telemetry_entry_json(entry("held")));
    EXPECT_NE(sent[1].find(R"("event":"late")"), std::string::npos);
    EXPECT_TRUE(t->queue().load().empty()) << "round " << round;
  }
}

// The entry is enqueued after the loop starts and no explicit flush is made, so it can only go out
// through the loop's next pass after its pause.
TEST_F(TelemetryTest, TheLoopFlushesAgainAfterItsPause) {
  auto t = make(true);
  t->start_flush_loop();
  t->queue().enqueue(entry("later"));
  for (;;) {
    if (t->queue().load().empty() && posted().size() >= 1) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(posted().back(), telemetry_entry_json(entry("later")));
}

}  // namespace
}  // namespace qx::telemetry
