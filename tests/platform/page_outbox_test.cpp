/*
 * Tests PageOutbox, a queue that writers fill and a page empties in deliveries. An add returns
 * true only when it should start a delivery, that is, when the box was idle. take hands over all
 * that waits, and delivered, called once the page has run a delivery, returns whether more waits
 * and otherwise makes the box idle again. Past the bound given at construction, the oldest waiting
 * line is dropped and counted by lines_skipped; events are not dropped.
 */
#include "platform/shell/page_outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qx {
namespace {

// What a delivery carries, one entry a text: "event=payload", lines as "L:line".
std::vector<std::string> texts(const std::deque<PageOutbox::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.push_back(e.line ? "L:" + e.payload : e.event + "=" + e.payload);
  return out;
}

// After the first add returns true, later adds return false until delivered reports an empty box;
// delivered returns true when entries arrived during the delivery.
TEST(PageOutbox, OnlyTheFirstEntryStartsADeliveryUntilThePageHasTakenIt) {
  PageOutbox box(400);
  EXPECT_TRUE(box.add_event("launcher:status", "{}"));
  EXPECT_FALSE(box.add_line("launcher:log", "a"));
  EXPECT_EQ(texts(box.take()), (std::vector<std::string>{"launcher:status={}", "L:a"}));
  // While the page runs that delivery, what comes waits and starts nothing.
  EXPECT_FALSE(box.add_line("launcher:log", "b"));
  EXPECT_TRUE(box.delivered());  // more waits: the caller starts the next
  EXPECT_EQ(texts(box.take()), (std::vector<std::string>{"L:b"}));
  EXPECT_FALSE(box.delivered());  // nothing waits: idle again
  EXPECT_TRUE(box.add_line("launcher:log", "c"));
  // A delivery that finds nothing ends at once.
  EXPECT_EQ(texts(box.take()), (std::vector<std::string>{"L:c"}));
  EXPECT_FALSE(box.delivered());
  EXPECT_TRUE(box.take().empty());
  EXPECT_TRUE(box.add_event("updates:change", "1"));
}

TEST(PageOutbox, LinesPastTheBoundDropTheOldestAndEventsKeepTheirPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> added;  // "L:x" a line, else an event "e=p"
    std::vector<std::string> delivered;
    std::uint64_t skipped;
  };
  // With a bound of 3 in the third case, L:4 pushes out L:1 and L:5 pushes out L:2, while s=1 and
  // s=2 stay in place, so two lines are skipped.
  const std::vector<Case> cases = {
      {"within the bound nothing goes", {"L:1", "L:2", "L:3"}, {"L:1", "L:2", "L:3"}, 0},
      {"the oldest lines go", {"L:1", "L:2", "L:3", "L:4", "L:5"}, {"L:3", "L:4", "L:5"}, 2},
      {"an event stays where it came among the lines",
       {"L:1", "s=1", "L:2", "L:3", "L:4", "s=2", "L:5"},
       {"s=1", "L:3", "L:4", "s=2", "L:5"},
       2},
      {"events are never dropped, however many lines pass them",
       {"s=1", "L:1", "s=2", "L:2", "L:3", "L:4", "L:5", "L:6", "s=3"},
       {"s=1", "s=2", "L:4", "L:5", "L:6", "s=3"},
       3},
      {"events alone are all kept",
       {"s=1", "s=2", "s=3", "s=4", "s=5"},
       {"s=1", "s=2", "s=3", "s=4", "s=5"},
       0},
  };
  for (const Case& c : cases) {
    PageOutbox box(3);
    for (const auto& a : c.added) {
      if (a.rfind("L:", 0) == 0)
        box.add_line("launcher:log", a.substr(2));
      else
        box.add_event(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
      // The bound holds after every single add, not only when the page takes.
      EXPECT_LE(box.lines_waiting(), 3u) << c.name;
    }
    EXPECT_EQ(texts(box.take()), c.delivered) << c.name;
    EXPECT_EQ(box.lines_skipped(), c.skipped) << c.name;
  }
}

// Four writers each add 20000 entries, one event every 1000, so 80 events and 79920 lines in all.
TEST(PageOutbox, ManyWritersKeepEachOnesOrderAndEveryEvent) {
  PageOutbox box(400);
  constexpr int kWriters = 4, kEach = 20000;
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const std::string payload = std::to_string(w) + ":" + std::to_string(i);
        if (i % 1000 == 0)
          box.add_event("e", payload);
        else
          box.add_line("l", payload);
      }
      --running;
    });
  // The page's side takes deliveries while the writers run.
  std::vector<int> last_event(kWriters, -1), last_line(kWriters, -1);
  std::size_t events = 0, lines = 0;
  auto consume = [&](const std::deque<PageOutbox::Entry>& entries) {
    std::size_t in_delivery = 0;
    for (const auto& e : entries) {
      const auto colon = e.payload.find(':');
      const int w = std::stoi(e.payload.substr(0, colon));
      const int i = std::stoi(e.payload.substr(colon + 1));
      // Order is checked per writer and per kind, since dropped lines may leave gaps but must
      // never reorder.
      auto& last = e.line ? last_line[w] : last_event[w];
      EXPECT_GT(i, last) << "out of order";
      last = i;
      ++(e.line ? lines : events);
      if (e.line) ++in_delivery;
    }
    // No delivery carries more lines than the bound of 400.
    EXPECT_LE(in_delivery, 400u);
  };
  while (running.load() > 0) {
    consume(box.take());
    // The result of delivered is ignored; the loop takes again anyway until every writer has
    // finished.
    box.delivered();
  }
  for (auto& t : writers) t.join();
  // One last take after the joins collects whatever the writers added after the loop's final take.
  consume(box.take());
  EXPECT_EQ(events, static_cast<std::size_t>(kWriters * kEach / 1000));
  // Every line was either delivered or counted as skipped, so the two sums must match the 79920
  // lines written.
  EXPECT_EQ(lines + box.lines_skipped(),
            static_cast<std::size_t>(kWriters * (kEach - kEach / 1000)));
}

}  // namespace
}  // namespace qx
