/*
 * DownloadTracker keeps one item per download id. Each call that changes the list publishes the
 * whole list as a downloads:change event to the sink passed into that call. Items keep their start
 * order, ended ones beyond kEndedItemsKept are dropped oldest-ended first, and ids and texts are
 * bounded in bytes. A cancel is remembered by id even when there is no item, and cancel_signal
 * hands out one signal per run. The last tests check that emits happen with no lock held, and that
 * threads racing on the same ids still leave one item per id.
 */
#include "downloads/download_tracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "support/wait_limit.h"

namespace qx::downloads {
namespace {

using nlohmann::ordered_json;

class TrackerTest : public ::testing::Test {
 protected:
  // Expects exactly one item; an empty list yields a default item, so the checks that follow fail
  // instead of reading past the end.
  DownloadItem only_item() const {
    auto items = tracker.list_downloads();
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? DownloadItem{} : items.front();
  }
  // Counts only the downloads:change events the sink recorded.
  std::size_t event_count() const { return sink.payloads_of(kDownloadsChangeEvent).size(); }

  RecordingEventSink sink;
  DownloadTracker tracker;
};

TEST_F(TrackerTest, PercentTruncatesAndClamps) {
  struct Case {
    std::optional<std::uint64_t> start_total;
    std::uint64_t done;
    std::optional<std::uint64_t> report_total;
    std::optional<std::uint8_t> percent;
  };
  // The expected values match done / total computed in double, times 100, truncated and capped at
  // 100. So 29/100 * 100 is 28.999…, giving 28, and 58 gives 57, while 45/100 * 100 is 45.000…1,
  // giving 45. A missing or zero total gives no percent, even over an earlier non-zero total.
  const Case cases[] = {
      {3, 2, std::nullopt, 66},
      {100, 29, std::nullopt, 28},
      {100, 57, std::nullopt, 56},
      {100, 58, std::nullopt, 57},
      {100, 45, std::nullopt, 45},
      {100, 150, std::nullopt, 100},
      {1000, 250, std::nullopt, 25},
      {std::nullopt, 2, 3, 66},
      {std::nullopt, 7, std::nullopt, std::nullopt},
      {std::nullopt, 7, 0, std::nullopt},
      {1000, 7, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.done << " of " << c.start_total.value_or(0) << "/"
                                      << c.report_total.value_or(0));
    DownloadTracker t;
    t.start_download(sink, "d", "D", c.start_total);
    t.update_download_progress(sink, "d", c.done, c.report_total);
    const auto item = t.list_downloads().at(0);
    EXPECT_EQ(item.percent, c.percent);
    EXPECT_EQ(item.bytes_downloaded, c.done);
    // The reported total, when given, replaces the starting one.
    EXPECT_EQ(item.total_bytes, c.report_total ? c.report_total : c.start_total);
  }
}

// A zero total is kept, but like a missing total it gives no percent.
TEST_F(TrackerTest, StartShowsZeroPercentOnlyWithNonZeroTotal) {
  tracker.start_download(sink, "a", "A", 1000);
  tracker.start_download(sink, "b", "B", 0);
  tracker.start_download(sink, "c", "C", std::nullopt);
  const auto items = tracker.list_downloads();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].percent, std::optional<std::uint8_t>(0));
  EXPECT_EQ(items[1].percent, std::nullopt);
  EXPECT_EQ(items[1].total_bytes, std::optional<std::uint64_t>(0));
  EXPECT_EQ(items[2].percent, std::nullopt);
  EXPECT_EQ(items[2].status, "downloading");
}

TEST_F(TrackerTest, CompletedForcesHundredOtherStatusesDoNot) {
  tracker.start_download(sink, "d", "D", std::nullopt);
  // Only the exact lowercase "completed" counts; "Completed" and "verifying" leave percent unset.
  tracker.set_download_status(sink, "d", "Completed", std::nullopt);
  EXPECT_EQ(only_item().percent, std::nullopt);
  tracker.set_download_status(sink, "d", "verifying", std::nullopt);
  EXPECT_EQ(only_item().percent, std::nullopt);
  tracker.set_download_status(sink, "d", "completed", std::nullopt);
  // completed forces 100 even with no total, and leaves bytes and total as they were.
  EXPECT_EQ(only_item().percent, std::optional<std::uint8_t>(100));
  EXPECT_EQ(only_item().bytes_downloaded, 0u);
  EXPECT_EQ(only_item().total_bytes, std::nullopt);
}

TEST_F(TrackerTest, StatusWithoutErrorClearsEarlierError) {
  tracker.start_download(sink, "d", "D", 10);
  tracker.fail_download(sink, "d", "Disk full.");
  EXPECT_EQ(only_item().status, "failed");
  EXPECT_EQ(only_item().error, std::optional<std::string>("Disk full."));
  // Any status given without an error clears the earlier error.
  tracker.set_download_status(sink, "d", "downloading", std::nullopt);
  EXPECT_EQ(only_item().error, std::nullopt);
}

TEST_F(TrackerTest, FailureAfterCancelIsIgnoredSilently) {
  tracker.start_download(sink, "d", "D", 10);
  tracker.cancel_download(sink, "d");
  const auto before = event_count();
  // A failure that arrives after a cancel emits no event and does not replace the cancelled
  // status.
  tracker.fail_download(sink, "d", "Connection reset.");
  EXPECT_EQ(event_count(), before);
  EXPECT_EQ(only_item().status, "cancelled");
  EXPECT_EQ(only_item().error, std::nullopt);
}

TEST_F(TrackerTest, CancelOfUnknownIdIsRememberedUntilRestart) {
  // An unknown id gets no item and no event, yet its cancel is kept, matched case-sensitively,
  // until a start of that id clears it.
  tracker.cancel_download(sink, "ghost");
  EXPECT_EQ(event_count(), 0u);
  EXPECT_TRUE(tracker.list_downloads().empty());
  EXPECT_TRUE(tracker.is_download_cancelled("ghost"));
  EXPECT_FALSE(tracker.is_download_cancelled("Ghost"));
  tracker.start_download(sink, "ghost", "G", std::nullopt);
  EXPECT_FALSE(tracker.is_download_cancelled("ghost"));
}

TEST_F(TrackerTest, TheCancelSignalFollowsTheStopOfTheCurrentRun) {
  tracker.start_download(sink, "a", "A", 10);
  const auto first = tracker.cancel_signal("a");
  // Repeated calls within one run return the same signal object.
  EXPECT_EQ(tracker.cancel_signal("a"), first);  // one signal per run
  // An id with no item still gets a signal, and a cancel of another id leaves it untouched.
  const auto other = tracker.cancel_signal("b");
  tracker.cancel_download(sink, "a");
  EXPECT_TRUE(first->cancelled());
  EXPECT_FALSE(other->cancelled());

  // A restart gets a fresh signal; the stopped run's stays stopped.
  tracker.start_download(sink, "a", "A", 10);
  const auto second = tracker.cancel_signal("a");
  EXPECT_FALSE(second->cancelled());
  EXPECT_TRUE(first->cancelled());

  // A stop asked before anything looked at the signal is not lost.
  tracker.cancel_download(sink, "ghost");
  // cancel_signal reflects a cancel made before the signal was first asked for.
  EXPECT_TRUE(tracker.cancel_signal("ghost")->cancelled());
}

TEST_F(TrackerTest, ReportsForUnknownIdChangeNothing) {
  tracker.start_download(sink, "a", "A", 10);
  const auto before = tracker.list_downloads();
  tracker.update_download_progress(sink, "b", 5, 10);
  tracker.set_download_status(sink, "b", "completed", std::nullopt);
  tracker.fail_download(sink, "b", "x");
  // Only the start of a emitted; the three reports for b changed nothing.
  EXPECT_EQ(event_count(), 1u);
  EXPECT_EQ(to_json(tracker.list_downloads()), to_json(before));
}

// Every event carries the whole list: what an item keeps has a bound, whoever
// reported it. An id past it is not tracked; a text past it is kept cut.
TEST_F(TrackerTest, WhatAnItemKeepsIsBounded) {
  // One byte over kItemIdMaxBytes: every call ignores the id, no cancel is kept for it, and its
  // signal stays unset.
  const std::string long_id(kItemIdMaxBytes + 1, 'i');
  tracker.start_download(sink, long_id, "L", 100);
  tracker.update_download_progress(sink, long_id, 5, std::nullopt);
  tracker.cancel_download(sink, long_id);
  EXPECT_TRUE(tracker.list_downloads().empty());
  EXPECT_EQ(event_count(), 0u);
  EXPECT_FALSE(tracker.is_download_cancelled(long_id));
  EXPECT_FALSE(tracker.cancel_signal(long_id)->cancelled());

  const std::string at_id(kItemIdMaxBytes, 'd');
  const std::string at_text(kItemTextMaxBytes, 'x');
  // A 3-byte character across the bound is cut whole.
  const std::string past_text = std::string(kItemTextMaxBytes - 4, 'e') + "\xe2\x82\xac" + "tail";
  tracker.start_download(sink, at_id, at_text, 100);
  EXPECT_EQ(only_item().label, at_text);
  // A restart replaces the label; 10 << 20 bytes is 10 MiB, cut to kItemTextMaxBytes - 3 bytes
  // plus "...", which lands exactly on the bound.
  tracker.start_download(sink, at_id, std::string(10 << 20, 'l'), 100);
  EXPECT_EQ(only_item().label, std::string(kItemTextMaxBytes - 3, 'l') + "...");
  tracker.fail_download(sink, at_id, past_text);
  // past_text is kItemTextMaxBytes + 3 bytes. The 3-byte character would end beyond the room left
  // before "...", so it is dropped whole, and the error comes out one byte under the bound.
  EXPECT_EQ(*only_item().error, std::string(kItemTextMaxBytes - 4, 'e') + "...");
  tracker.set_download_status(sink, at_id, std::string(10 << 20, 's'), at_text);
  // The status is cut to exactly the bound, and an error exactly at the bound is kept whole.
  EXPECT_EQ(only_item().status.size(), kItemTextMaxBytes);
  EXPECT_EQ(only_item().error, at_text);
  EXPECT_EQ(only_item().id, at_id);
}

TEST_F(TrackerTest, RestartMovesItemToEndAndClearsStop) {
  tracker.start_download(sink, "a", "A", 10);
  tracker.start_download(sink, "b", "B", 10);
  tracker.update_download_progress(sink, "a", 7, std::nullopt);
  tracker.cancel_download(sink, "a");
  // Restarting the cancelled item moves it behind b, takes the new label, resets the bytes and
  // status, and clears the stop.
  tracker.start_download(sink, "a", "A again", std::nullopt);
  const auto items = tracker.list_downloads();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "b");
  EXPECT_EQ(items[1].id, "a");
  EXPECT_EQ(items[1].label, "A again");
  EXPECT_EQ(items[1].bytes_downloaded, 0u);
  EXPECT_EQ(items[1].status, "downloading");
  EXPECT_FALSE(tracker.is_download_cancelled("a"));
}

TEST_F(TrackerTest, EveryChangePublishesTheWholeList) {
  tracker.start_download(sink, "a", "A", std::nullopt);
  tracker.start_download(sink, "b", "B", 4);
  tracker.update_download_progress(sink, "b", 1, std::nullopt);
  tracker.set_download_status(sink, "a", "completed", std::nullopt);
  tracker.cancel_download(sink, "b");

  const auto events = sink.events();
  // Five calls give five events.
  ASSERT_EQ(events.size(), 5u);
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "downloads:change");
  EXPECT_EQ(events[0].second,
            ordered_json::parse(R"([{"id":"a","label":"A","bytesDownloaded":0,"totalBytes":null,
                           "percent":null,"status":"downloading","error":null}])"));
  // 1 of 4 bytes gives 25.
  EXPECT_EQ(events[2].second[1]["percent"], 25);
  // completed gives 100 even though a never had a total.
  EXPECT_EQ(events[3].second[0]["percent"], 100);
  EXPECT_EQ(events[4].second[1]["status"], "cancelled");
  EXPECT_EQ(events[4].second, to_json(tracker.list_downloads()));
}

std::vector<std::string> ids_of(const std::vector<DownloadItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

// However many downloads end in a session, the list (and so every event) keeps
// the newest kEndedItemsKept of them, by when they ended, and every download
// still under way.
TEST_F(TrackerTest, EndedDownloadsPastTheBoundAreForgottenOldestEndedFirst) {
  tracker.start_download(sink, "runtime", "Runtime", 100);  // under way throughout
  tracker.start_download(sink, "slow", "Slow", 100);        // ends after all the others
  const std::size_t ended = kEndedItemsKept + 10;
  // Each extra download gets progress and then ends, by completion, failure or cancel in turn, so
  // all three ended statuses count toward the bound.
  for (std::size_t i = 0; i < ended; ++i) {
    const std::string id = "d" + std::to_string(i);
    tracker.start_download(sink, id, id, 100);
    tracker.update_download_progress(sink, id, 40, std::nullopt);
    if (i % 3 == 0) tracker.set_download_status(sink, id, "completed", std::nullopt);
    if (i % 3 == 1) tracker.fail_download(sink, id, "Connection reset.");
    if (i % 3 == 2) tracker.cancel_download(sink, id);
  }
  // The list is in start order, so runtime and slow lead; since ended - kEndedItemsKept is 10, d0
  // to d9 are gone and d10 onward remain.
  std::vector<std::string> want = {"runtime", "slow"};
  for (std::size_t i = ended - kEndedItemsKept; i < ended; ++i)
    want.push_back("d" + std::to_string(i));
  EXPECT_EQ(ids_of(tracker.list_downloads()), want);

  // The one that started long ago has just ended: it is the newest to end.
  tracker.fail_download(sink, "slow", "Disk full.");
  // Ending slow makes it the newest to end, so the oldest one kept, d10 at index 2, is dropped,
  // while slow keeps its place by start order.
  want.erase(want.begin() + 2);
  EXPECT_EQ(ids_of(tracker.list_downloads()), want);
  EXPECT_EQ(tracker.list_downloads()[1].error, std::optional<std::string>("Disk full."));
  EXPECT_EQ(sink.events().back().second, to_json(tracker.list_downloads()));
  // At most: the two under way, the one just started, and the ended ones kept.
  for (const auto& payload : sink.payloads_of(kDownloadsChangeEvent))
    ASSERT_LE(payload.size(), kEndedItemsKept + 3);

  // A stop asked of a forgotten download still stands; reports for it change
  // nothing; a restart lists it again, under way.
  EXPECT_TRUE(tracker.is_download_cancelled("d2"));
  const auto before = event_count();
  tracker.set_download_status(sink, "d2", "completed", std::nullopt);
  EXPECT_EQ(event_count(), before);
  // d0 comes back at the end, under way.
  tracker.start_download(sink, "d0", "again", 100);
  want.push_back("d0");
  EXPECT_EQ(ids_of(tracker.list_downloads()), want);

  // An ended download taken back to under way is kept whatever ends after it.
  tracker.set_download_status(sink, "slow", "verifying", std::nullopt);
  for (std::size_t i = 0; i < kEndedItemsKept; ++i) {
    const std::string id = "e" + std::to_string(i);
    tracker.start_download(sink, id, id, std::nullopt);
    tracker.set_download_status(sink, id, "completed", std::nullopt);
  }
  const auto items = tracker.list_downloads();
  // runtime, slow and d0 are under way, plus the e downloads; every d item that had ended is gone.
  ASSERT_EQ(items.size(), kEndedItemsKept + 3);
  EXPECT_EQ(ids_of(std::vector<DownloadItem>(items.begin(), items.begin() + 3)),
            (std::vector<std::string>{"runtime", "slow", "d0"}));
  EXPECT_EQ(items.back().id, "e" + std::to_string(kEndedItemsKept - 1));
}

// A sink that reads the tracker from another thread while the event is being
// emitted: it only gets through if no lock is held across the emit.
class ReentrantSink final : public EventSink {
 public:
  explicit ReentrantSink(DownloadTracker& t) : tracker_(t) {}
  void emit(const std::string&, nlohmann::ordered_json) override {
    // The reader runs on another thread, so it would block on any lock the tracker held across
    // this emit; a wait longer than kWaitLimit marks the sink as blocked.
    auto reader = std::async(std::launch::async, [this] {
      (void)tracker_.list_downloads();
      return tracker_.is_download_cancelled("x");
    });
    if (reader.wait_for(qx::testing::kWaitLimit) != std::future_status::ready) blocked = true;
    ++emits;
  }
  bool blocked = false;
  int emits = 0;

 private:
  DownloadTracker& tracker_;
};

TEST(TrackerLocking, EmitsWithNoLockHeld) {
  DownloadTracker tracker;
  ReentrantSink sink(tracker);
  tracker.start_download(sink, "x", "X", 10);
  tracker.update_download_progress(sink, "x", 5, std::nullopt);
  tracker.cancel_download(sink, "x");
  // start, progress and cancel each emit once.
  EXPECT_EQ(sink.emits, 3);
  EXPECT_FALSE(sink.blocked);
}

TEST(TrackerLocking, ConcurrentReportsKeepOneItemPerId) {
  DownloadTracker tracker;
  RecordingEventSink sink;
  std::vector<std::thread> threads;
  // Four threads each start and update ids d0 to d2 200 times, racing restarts against progress
  // reports for the same ids.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string id = "d" + std::to_string((t + i) % 3);
        tracker.start_download(sink, id, id, 100);
        tracker.update_download_progress(sink, id, static_cast<std::uint64_t>(i % 101),
                                         std::nullopt);
      }
    });
  for (auto& th : threads) th.join();
  const auto items = tracker.list_downloads();
  ASSERT_EQ(items.size(), 3u);
  std::set<std::string> ids;
  for (const auto& item : items) ids.insert(item.id);
  EXPECT_EQ(ids.size(), 3u);
  // No event ever carried more than the three ids.
  for (const auto& payload : sink.payloads_of(kDownloadsChangeEvent)) EXPECT_LE(payload.size(), 3u);
}

}  // namespace
}  // namespace qx::downloads
