#include "platform/shell/page_outboxes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qx {
namespace {

using Kind = PageOutboxes::Entry::Kind;
constexpr PageOutboxes::PageId kMain = 1, kHud = 2;

// Adds what the text says: "L:x#n" a line of the log numbered n ("O:x#n" of
// another stream), "R:x" a reply, "R:x<n" a reply holding the log's lines up
// to n, anything else "event=payload".
void add(PageOutboxes& boxes, PageOutboxes::PageId page, const std::string& what,
         std::string* sent_to) {
  if (what.rfind("L:", 0) == 0 || what.rfind("O:", 0) == 0) {
    const auto hash = what.find('#');
    boxes.add_line(what[0] == 'L' ? "launcher:log" : "other:log", what.substr(2, hash - 2),
                   std::stoull(what.substr(hash + 1)));
  } else if (what.rfind("R:", 0) == 0) {
    const auto lt = what.find('<');
    std::optional<HeldLines> held;
    if (lt != std::string::npos) held = HeldLines{"launcher:log", std::stoull(what.substr(lt + 1))};
    boxes.add_reply(
        page, [sent_to, name = what.substr(2, lt - 2)] { *sent_to = name; }, held);
  } else {
    boxes.add_event(what.substr(0, what.find('=')), what.substr(what.find('=') + 1));
  }
}

// What a hand-over carries, one text an entry, as add() reads them (running a
// reply's send tells its name through `sent`).
std::vector<std::string> handed(std::deque<PageOutboxes::Entry> entries, std::string& sent) {
  std::vector<std::string> out;
  for (auto& e : entries) {
    if (e.kind == Kind::Reply) {
      e.send();
      out.push_back("R:" + sent);
    } else if (e.kind == Kind::Line) {
      out.push_back((e.event == "launcher:log" ? "L:" : "O:") + *e.text);
    } else {
      out.push_back(e.event + "=" + *e.text);
    }
  }
  return out;
}

TEST(PageOutboxes, EachPageStartsItsOwnDeliveryOnlyWhenItHasNoneUnderWay) {
  PageOutboxes boxes(400);
  std::string sent;
  const auto texts = [&](std::deque<PageOutboxes::Entry> e) { return handed(std::move(e), sent); };
  boxes.open(kMain);
  using Pages = std::vector<PageOutboxes::PageId>;
  EXPECT_EQ(boxes.add_event("launcher:status", "{}"), Pages{kMain});
  EXPECT_EQ(boxes.add_line("launcher:log", "a", 1), Pages{});
  // A page opened later hears only what comes after, and starts at once.
  boxes.open(kHud);
  EXPECT_EQ(boxes.add_line("launcher:log", "b", 2), Pages{kHud});
  EXPECT_EQ(texts(boxes.take(kMain)),
            (std::vector<std::string>{"launcher:status={}", "L:a", "L:b"}));
  // While the main page runs its delivery, what comes waits there; the other
  // page's delivery is its own.
  EXPECT_EQ(texts(boxes.take(kHud)), (std::vector<std::string>{"L:b"}));
  EXPECT_FALSE(boxes.delivered(kHud));
  EXPECT_EQ(boxes.add_line("launcher:log", "c", 3), Pages{kHud});
  EXPECT_TRUE(boxes.delivered(kMain));  // more waits: the caller starts the next
  EXPECT_EQ(texts(boxes.take(kMain)), (std::vector<std::string>{"L:c"}));
  EXPECT_FALSE(boxes.delivered(kMain));  // nothing waits: idle again
  // A delivery that finds nothing ends at once.
  EXPECT_EQ(texts(boxes.take(kHud)), (std::vector<std::string>{"L:c"}));
  EXPECT_FALSE(boxes.delivered(kHud));
  EXPECT_TRUE(boxes.take(kHud).empty());
  EXPECT_EQ(boxes.add_event("updates:change", "1"), (Pages{kMain, kHud}));
  // A closed page hears nothing more and takes no reply.
  boxes.close(kHud);
  EXPECT_EQ(boxes.add_event("updates:change", "2"), Pages{});
  EXPECT_FALSE(boxes.add_reply(
      kHud, [] {}, std::nullopt));
  EXPECT_TRUE(boxes.take(kHud).empty());
}

TEST(PageOutboxes, LinesPastTheBoundDropTheOldestAndEventsAndRepliesKeepTheirPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> delivered;
    std::uint64_t skipped;
  };
  const std::vector<Case> cases = {
      {"within the bound nothing goes", {"L:1#1", "L:2#2", "L:3#3"}, {"L:1", "L:2", "L:3"}, 0},
      {"the oldest lines go",
       {"L:1#1", "L:2#2", "L:3#3", "L:4#4", "L:5#5"},
       {"L:3", "L:4", "L:5"},
       2},
      {"an event stays where it came among the lines",
       {"L:1#1", "s=1", "L:2#2", "L:3#3", "L:4#4", "s=2", "L:5#5"},
       {"s=1", "L:3", "L:4", "s=2", "L:5"},
       2},
      {"events and replies are never dropped, however many lines pass them",
       {"s=1", "L:1#1", "R:a", "s=2", "L:2#2", "L:3#3", "L:4#4", "L:5#5", "L:6#6", "s=3"},
       {"s=1", "R:a", "s=2", "L:4", "L:5", "L:6", "s=3"},
       3},
      {"events alone are all kept",
       {"s=1", "s=2", "s=3", "s=4", "s=5"},
       {"s=1", "s=2", "s=3", "s=4", "s=5"},
       0},
  };
  for (const Case& c : cases) {
    PageOutboxes boxes(3);
    boxes.open(kMain);
    std::string sent;
    for (const auto& a : c.added) {
      add(boxes, kMain, a, &sent);
      EXPECT_LE(boxes.lines_waiting(kMain), 3u) << c.name;
    }
    EXPECT_EQ(handed(boxes.take(kMain), sent), c.delivered) << c.name;
    EXPECT_EQ(boxes.lines_skipped(kMain), c.skipped) << c.name;
  }
}

// A reply is handed with everything before it; what comes after waits for the
// page's delivery. One that holds the log's lines goes where they end.
TEST(PageOutboxes, ARepliesHandOffTakesEverythingBeforeItsLastReply) {
  struct Case {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> handed;
    std::vector<std::string> left;  // for the next delivery
  };
  const std::vector<Case> cases = {
      {"a reply goes after the events and lines before it",
       {"s=1", "L:a#1", "R:x"},
       {"s=1", "L:a", "R:x"},
       {}},
      {"what comes after the last reply waits",
       {"s=1", "R:x", "L:a#1", "R:y", "s=2", "L:b#2"},
       {"s=1", "R:x", "L:a", "R:y"},
       {"s=2", "L:b"}},
      {"a reply that holds lines goes before the first line it does not hold",
       {"L:a#1", "s=1", "L:b#2", "L:c#3", "s=2", "R:logs<2"},
       {"L:a", "s=1", "L:b", "R:logs"},
       {"L:c", "s=2"}},
      {"a held line that waits after that place is not handed",
       {"L:c#3", "L:b#2", "s=1", "R:logs<2"},
       {"R:logs"},
       {"L:c", "s=1"}},
      {"lines it holds that come later are not handed either",
       {"R:logs<5", "L:d#4", "L:e#5", "L:f#6", "L:g#0"},
       {"R:logs"},
       {"L:f", "L:g"}},
      {"a reply that holds every waiting line goes last",
       {"L:a#1", "s=1", "L:b#2", "R:logs<7"},
       {"L:a", "s=1", "L:b", "R:logs"},
       {}},
      {"a line of another stream is not held",
       {"O:a#1", "O:b#3", "R:logs<2"},
       {"O:a", "O:b", "R:logs"},
       {}},
  };
  for (const Case& c : cases) {
    PageOutboxes boxes(400);
    boxes.open(kMain);
    std::string sent;
    for (const auto& a : c.added) add(boxes, kMain, a, &sent);
    auto replies = boxes.take_replies(kMain);
    EXPECT_EQ(handed(std::move(replies.entries), sent), c.handed) << c.name;
    EXPECT_EQ(handed(boxes.take(kMain), sent), c.left) << c.name;
    EXPECT_EQ(boxes.lines_skipped(kMain), 0u) << c.name;
  }
}

TEST(PageOutboxes, AReplyAsksForOneHandOffAndLeavesTheRestToADeliveryItStartsWhenNoneRuns) {
  PageOutboxes boxes(400);
  boxes.open(kMain);
  std::string sent;
  const auto texts = [&](std::deque<PageOutboxes::Entry> e) { return handed(std::move(e), sent); };
  EXPECT_TRUE(boxes.add_reply(
      kMain, [&] { sent = "x"; }, std::nullopt));
  // One hand-off a page is asked for until it has run.
  EXPECT_FALSE(boxes.add_reply(
      kMain, [&] { sent = "y"; }, std::nullopt));
  boxes.add_event("s", "1");  // starts a delivery: none ran
  auto first = boxes.take_replies(kMain);
  EXPECT_EQ(handed(std::move(first.entries), sent), (std::vector<std::string>{"R:x", "R:y"}));
  EXPECT_FALSE(first.start_delivery);  // the event's own delivery is under way
  EXPECT_EQ(texts(boxes.take(kMain)), std::vector<std::string>{"s=1"});
  EXPECT_FALSE(boxes.delivered(kMain));

  // With no delivery under way, the events after a reply get one from the hand-off.
  boxes.add_reply(
      kMain, [&] { sent = "z"; }, std::nullopt);
  EXPECT_EQ(boxes.add_event("s", "2"), std::vector<PageOutboxes::PageId>{kMain});
  EXPECT_EQ(texts(boxes.take(kMain)), (std::vector<std::string>{"R:z", "s=2"}));
  EXPECT_FALSE(boxes.delivered(kMain));
  EXPECT_TRUE(boxes.take_replies(kMain).entries.empty());  // the delivery took the reply
  EXPECT_TRUE(boxes.add_reply(
      kMain, [&] { sent = "w"; }, std::nullopt));
  auto done = boxes.take_replies(kMain);
  EXPECT_EQ(handed(std::move(done.entries), sent), std::vector<std::string>{"R:w"});
  EXPECT_FALSE(done.start_delivery);
}

// A log answer is placed as of its read. Lines 1 to 100 handed, the log read up
// to 100, then line 101: added in the read's turn, the answer goes before 101,
// which the page keeps after it; added once 101 has been handed, it would
// replace 101 in the page's console, and Debug builds stop with the rule.
TEST(PageOutboxes, ALogAnswerIsPlacedAsOfItsRead) {
  const auto hundred_handed = [](PageOutboxes& boxes, std::string& sent) {
    boxes.open(kMain);
    for (int n = 1; n <= 100; ++n)
      add(boxes, kMain, "L:" + std::to_string(n) + "#" + std::to_string(n), &sent);
    EXPECT_EQ(handed(boxes.take(kMain), sent).size(), 100u);
    EXPECT_FALSE(boxes.delivered(kMain));
  };
  {
    PageOutboxes boxes(400);
    std::string sent;
    hundred_handed(boxes, sent);
    add(boxes, kMain, "L:101#101", &sent);
    add(boxes, kMain, "R:logs<100", &sent);
    EXPECT_EQ(handed(boxes.take_replies(kMain).entries, sent), std::vector<std::string>{"R:logs"});
    EXPECT_EQ(handed(boxes.take(kMain), sent), std::vector<std::string>{"L:101"});
  }
#ifdef NDEBUG
  GTEST_SKIP() << "the threading checks are compiled out";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PageOutboxes boxes(400);
        std::string sent;
        hundred_handed(boxes, sent);
        add(boxes, kMain, "L:101#101", &sent);
        (void)boxes.take(kMain);
        add(boxes, kMain, "R:logs<100", &sent);
      },
      kHeldReplyRule);
#endif
}

// Writers on many threads; one page takes its deliveries, the other never
// does: the first gets every writer's entries in order, and the second keeps
// no more than its bound of lines (every event, each in its place).
TEST(PageOutboxes, ManyWritersKeepEachOnesOrderForEveryPageWhateverTheOtherDoes) {
  PageOutboxes boxes(400);
  boxes.open(kMain);
  boxes.open(kHud);
  constexpr int kWriters = 4, kEach = 20000;
  std::atomic<int> running{kWriters};
  std::atomic<std::uint64_t> next_number{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const std::string payload = std::to_string(w) + ":" + std::to_string(i);
        if (i % 1000 == 0)
          boxes.add_event("e", payload);
        else
          boxes.add_line("l", payload, ++next_number);
      }
      --running;
    });
  std::vector<int> last_event(kWriters, -1), last_line(kWriters, -1);
  std::size_t events = 0, lines = 0;
  auto consume = [&](const std::deque<PageOutboxes::Entry>& entries) {
    std::size_t in_delivery = 0;
    for (const auto& e : entries) {
      const auto colon = e.text->find(':');
      const int w = std::stoi(e.text->substr(0, colon));
      const int i = std::stoi(e.text->substr(colon + 1));
      const bool line = e.kind == Kind::Line;
      auto& last = line ? last_line[w] : last_event[w];
      EXPECT_GT(i, last) << "out of order";
      last = i;
      ++(line ? lines : events);
      if (line) ++in_delivery;
    }
    EXPECT_LE(in_delivery, 400u);
  };
  while (running.load() > 0) {
    consume(boxes.take(kMain));
    boxes.delivered(kMain);
    EXPECT_LE(boxes.lines_waiting(kHud), 400u);
  }
  for (auto& t : writers) t.join();
  consume(boxes.take(kMain));
  EXPECT_EQ(events, static_cast<std::size_t>(kWriters * kEach / 1000));
  EXPECT_EQ(lines + boxes.lines_skipped(kMain),
            static_cast<std::size_t>(kWriters * (kEach - kEach / 1000)));

  const auto kept = boxes.take(kHud);
  std::size_t hud_events = 0;
  for (const auto& e : kept) hud_events += e.kind == Kind::Event ? 1 : 0;
  EXPECT_EQ(hud_events, static_cast<std::size_t>(kWriters * kEach / 1000));
  EXPECT_EQ(kept.size() - hud_events, 400u);
  EXPECT_EQ(boxes.lines_skipped(kHud),
            static_cast<std::uint64_t>(kWriters * (kEach - kEach / 1000) - 400));
}

}  // namespace
}  // namespace qx
