// Hotkey texts, edge detection per slot and the poll thread, on a scripted key source.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recorder_and_import/recorder/hotkeys.h"
#include "support/eventually.h"
#include "support/thread_count.h"
#include "support/wait_limit.h"

namespace qx::recorder {
namespace {

// Function key codes run in sequence from F1, so F9 and F10 are 8 and 9 past it.
constexpr int kF9 = kVkF1 + 8;
constexpr int kF10 = kVkF1 + 9;

// A scripted key source: tests set the held keys, and refresh copies them into the snapshot that
// is_down reads, as a real source would at each poll. The mutex is there because the poll thread
// calls refresh and is_down while the test calls hold.
class FakeKeys final : public KeySource {
 public:
  void refresh() override {
    std::lock_guard lock(mu_);
    // Each refresh counts as one poll, so tests can wait for a number of polls to pass.
    snapshot_ = held_;
    ++polls_;
  }
  bool is_down(int vk) const override {
    std::lock_guard lock(mu_);
    return snapshot_.count(vk) != 0;
  }
  void hold(std::set<int> keys) {
    std::lock_guard lock(mu_);
    held_ = std::move(keys);
    // Updating the snapshot as well lets hotkey_pressed see the keys without calling refresh
    // first.
    snapshot_ = held_;
  }
  int polls() const {
    std::lock_guard lock(mu_);
    return polls_;
  }

 private:
  mutable std::mutex mu_;
  std::set<int> held_, snapshot_;
  int polls_ = 0;
};

// Collects the action field of every emitted event, under a lock because the poll thread emits
// while the test reads.
struct Emitted {
  std::mutex mu;
  std::vector<std::string> actions;
  EmitFn fn() {
    return [this](const std::string& event, nlohmann::ordered_json payload) {
      // Every hotkey event must be sent under this one event name.
      EXPECT_EQ(event, "recorder-hotkey");
      std::lock_guard lock(mu);
      actions.push_back(payload["action"]);
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    // Returns what was collected and empties the list, so each check sees only the events since
    // the last take.
    return std::exchange(actions, {});
  }
};

// Each case builds a new FakeKeys, so no held keys carry over between texts.
TEST(HotkeyText, WhichKeysMustBeDown) {
  const struct {
    const char* text;
    std::set<int> held;
    bool pressed;
  } cases[] = {
      {"F9", {kF9}, true},
      {"f9", {kF9}, true},
      {" F9 ", {kF9}, true},
      {"F10", {kF9}, false},
      {"ctrl+shift+r", {'R'}, false},
      {"ctrl+shift+r", {'R', kVkControl}, false},
      {"ctrl+shift+r", {'R', kVkControl, kVkShift}, true},
      {"F9", {kF9, kVkControl, kVkMenu}, true},  // extra modifiers do not matter
      {"A+B", {'B'}, true},
      {"A+B", {'A'}, false},
      {"F9+CTRL", {kF9, kVkControl}, true},
      {"F9+CTRL", {kF9}, false},
      {"Control+Alt+7", {'7', kVkControl, kVkMenu}, true},
      {"Ctrl + F9", {kF9}, true},  // " F9" decides; "Ctrl " is no modifier
      {"CTRL", {kVkControl}, false},
      {"CTRL+", {kF9, kVkControl}, false},
      {"F13", {kF9}, false},
      {"F0", {kF9}, false},
      {"", {kF9}, false},
      {"PageUp", {kVkPrior}, true},
      {"pagedown", {kVkNext}, true},
      {"PrintScreen", {kVkPrint}, true},
      {"ScrollLock", {kVkScroll}, true},
      {"Home", {kVkHome}, true},
      {"end", {kVkEnd}, true},
      {"Insert", {kVkInsert}, true},
      {"Pause", {kVkPause}, true},
      {"F12", {kVkF1 + 11}, true},
      {"Escape", {kF9}, false},
      {"Space", {kF9}, false},
  };
  for (const auto& c : cases) {
    FakeKeys keys;
    keys.hold(c.held);
    // Matching ignores case and surrounding spaces; CTRL, SHIFT, ALT and their long names are
    // required modifiers wherever they appear, and the last non-modifier part is the key. A text
    // with no key, an unknown key name or a part left empty never matches.
    EXPECT_EQ(hotkey_pressed(c.text, keys), c.pressed) << "'" << c.text << "'";
  }
}

TEST(HotkeyPoll, RisingEdgePerSlot) {
  FakeKeys keys;
  Emitted out;
  // The poller keeps a down flag for each of the two slots and emits only when a slot goes from up
  // to down.
  HotkeyPoller poller;
  // The toggle slot needs Ctrl and F9, the pause slot F9 alone, so one keypress can satisfy both.
  RecorderHotkeys hk{"CTRL+F9", "F9"};
  const struct {
    std::set<int> held;
    std::vector<std::string> want;
  } polls[] = {
      {{kF9, kVkControl}, {"toggle", "pause"}},  // both in one poll, toggle first
      {{kF9, kVkControl}, {}},                   // held: no repeat
      {{kF9}, {}},                               // pause still held
      {{}, {}},
      {{kF9}, {"pause"}},  // F9 alone: only pause
      {{}, {}},
      {{kF9, kVkControl}, {"toggle", "pause"}},
  };
  int i = 0;
  for (const auto& p : polls) {
    keys.hold(p.held);
    poller.poll(hk, keys, out.fn());
    EXPECT_EQ(out.take(), p.want) << "poll " << i++;
  }
}

TEST(HotkeyPoll, FlagsBelongToTheSlotsNotTheTexts) {
  FakeKeys keys;
  Emitted out;
  HotkeyPoller poller;
  keys.hold({kF9});
  // The slots are given as {toggle, pause}, so "F9" here is the toggle slot.
  poller.poll({"F9", "F10"}, keys, out.fn());
  EXPECT_EQ(out.take(), std::vector<std::string>{"toggle"});
  // The toggle text changes while its key is still held: the slot stays down.
  keys.hold({kF9, 'R'});
  // Its flag is still down from the last poll, so R held with the new text is not a new press.
  poller.poll({"R", "F10"}, keys, out.fn());
  EXPECT_TRUE(out.take().empty());
  keys.hold({});
  // Releasing every key clears the flag, and the next press of R fires toggle.
  poller.poll({"R", "F10"}, keys, out.fn());
  keys.hold({'R'});
  poller.poll({"R", "F10"}, keys, out.fn());
  EXPECT_EQ(out.take(), std::vector<std::string>{"toggle"});
}

TEST(HotkeyThread, StartsOnceAtTheFirstSetAndKeepsBlankTexts) {
  RecorderState rec;
  auto keys = std::make_shared<FakeKeys>();
  int sources_made = 0;
  // Counts the factory calls, to show the source is made only once, when the thread starts.
  rec.key_source = [&] {
    ++sources_made;
    return keys;
  };
  auto out = std::make_shared<Emitted>();
  // Held before the thread starts: fires at the first poll.
  keys->hold({kF10});
  EXPECT_FALSE(rec.hotkey_thread_started.load());

  const EmitFn emit = [out](const std::string& e, nlohmann::ordered_json p) {
    out->fn()(e, std::move(p));
  };
  // A blank text keeps the slot's current key, here the default F9, and F8 replaces the pause key.
  ASSERT_TRUE(set_hotkeys(rec, "  ", "F8", emit).ok());
  {
    std::lock_guard lock(*rec.hotkeys_mu);
    EXPECT_EQ(rec.hotkeys->toggle_key, "F9");
    EXPECT_EQ(rec.hotkeys->pause_key, "F8");
  }
  // Surrounding spaces are stripped before storing; then two blank texts change nothing.
  ASSERT_TRUE(set_hotkeys(rec, " F10 ", "", emit).ok());
  ASSERT_TRUE(set_hotkeys(rec, "", "", emit).ok());
  {
    std::lock_guard lock(*rec.hotkeys_mu);
    EXPECT_EQ(rec.hotkeys->toggle_key, "F10");
    EXPECT_EQ(rec.hotkeys->pause_key, "F8");
  }
  EXPECT_TRUE(rec.hotkey_thread_started.load());
  // Three calls started one thread and asked for one key source.
  EXPECT_EQ(sources_made, 1);

  const auto deadline = std::chrono::steady_clock::now() + qx::testing::kWaitLimit;
  std::vector<std::string> seen;
  // Polls every 20 ms until the thread emits or the wait limit runs out, since its timing is not
  // fixed.
  while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = out->take();
  }
  // F10 was held before the thread started and the flags begin up, so the first poll counts it as
  // a press.
  EXPECT_EQ(seen, std::vector<std::string>{"toggle"});
  // Held across many polls: still one event.
  const int polls = keys->polls();
  // Waits for at least five more polls while F10 stays held, so a repeat would have had time to
  // appear.
  while (keys->polls() < polls + 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(out->take().empty());
}

// The state owns its poll thread: destroying it while the thread polls ends
// the thread, which polls no more, and leaves no thread behind.
TEST(HotkeyThread, EndsWhenTheStateIsDestroyed) {
  // The thread count before the state exists is the baseline the thread must return to.
  const std::size_t before = qx::testing::thread_count();
  auto keys = std::make_shared<FakeKeys>();
  {
    RecorderState rec;
    rec.key_source = [&] { return keys; };
    ensure_hotkey_thread(rec, [](const std::string&, nlohmann::ordered_json) {});
    // Waits until the thread has polled at least once, so the state is destroyed while it is
    // running.
    ASSERT_TRUE(qx::testing::eventually([&] { return keys->polls() > 0; }));
  }
  const int polls = keys->polls();
  // Leaving the block destroyed the state; the thread count returning to the baseline shows its
  // thread ended.
  EXPECT_TRUE(qx::testing::eventually([&] { return qx::testing::thread_count() <= before; }));
  // No poll happens after the count has dropped.
  EXPECT_EQ(keys->polls(), polls);
  // Only the test still holds the source, so the ended thread kept no reference to it.
  EXPECT_EQ(keys.use_count(), 1);  // the thread has let go of the source
}

}  // namespace
}  // namespace qx::recorder
