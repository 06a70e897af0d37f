// The X key-state source and the poll thread on a real X server, keys pressed by XTest.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recorder_and_import/recorder/hotkeys.h"
#include "recorder_and_import/recorder/x11_keys.h"

// Xlib last: its macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qx::recorder {
namespace {

using Clock = std::chrono::steady_clock;

#define QX_REQUIRE_X()                               \
  const char* display_name = std::getenv("DISPLAY"); \
  if (display_name == nullptr || *display_name == '\0') GTEST_SKIP() << "needs DISPLAY (Xvfb)"

// A server without -noreset resets once its last client has gone (as when an
// earlier test's poll thread has ended) and refuses connections meanwhile: try
// until it takes one. Held, the connection keeps it from resetting again.
Display* open_display() {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (Display* d = XOpenDisplay(nullptr)) return d;
    if (Clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class Presser {
 public:
  Presser() : dpy_(open_display()) {}
  ~Presser() {
    for (KeySym sym : held_) press(sym, false);
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  void down(KeySym sym) {
    press(sym, true);
    held_.push_back(sym);
  }
  void up(KeySym sym) {
    press(sym, false);
    std::erase(held_, sym);
  }

 private:
  void press(KeySym sym, bool is_down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), is_down ? True : False, CurrentTime);
    XSync(dpy_, False);
  }
  Display* dpy_;
  std::vector<KeySym> held_;
};

// Counts the thread's polls so that a key is held across several of them.
class CountingSource final : public KeySource {
 public:
  void refresh() override {
    inner_.refresh();
    std::lock_guard lock(mu_);
    ++polls_;
  }
  bool is_down(int vk) const override { return inner_.is_down(vk); }
  int polls() const {
    std::lock_guard lock(mu_);
    return polls_;
  }
  void wait_polls(int n) const {
    const int target = polls() + n;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (polls() < target && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  X11KeySource inner_;
  mutable std::mutex mu_;
  int polls_ = 0;
};

struct Actions {
  std::mutex mu;
  std::vector<std::string> seen;
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(seen, {});
  }
};

TEST(X11Keys, ReadsKeysHeldOnTheDisplay) {
  QX_REQUIRE_X();
  Presser keys;
  ASSERT_TRUE(keys.ok());
  X11KeySource source;
  source.refresh();
  ASSERT_TRUE(source.connected());
  EXPECT_FALSE(hotkey_pressed("ctrl+shift+r", source));
  keys.down(XK_Control_L);
  keys.down(XK_Shift_R);
  keys.down(XK_r);
  source.refresh();
  EXPECT_TRUE(hotkey_pressed("ctrl+shift+r", source));
  EXPECT_FALSE(hotkey_pressed("alt+r", source));
  keys.up(XK_Shift_R);
  source.refresh();
  EXPECT_FALSE(hotkey_pressed("ctrl+shift+r", source));
  EXPECT_TRUE(hotkey_pressed("CTRL+R", source));
}

TEST(X11Keys, NoDisplayMeansNothingIsDown) {
  X11KeySource source(":9999");
  source.refresh();
  EXPECT_FALSE(source.connected());
  EXPECT_FALSE(source.is_down(kVkF1 + 8));
}

TEST(X11Keys, ACombinationHeldBeforeTheThreadStartsFiresAtTheFirstPoll) {
  QX_REQUIRE_X();
  Presser keys;
  ASSERT_TRUE(keys.ok());
  keys.down(XK_Control_L);
  keys.down(XK_F9);
  RecorderState rec;
  auto source = std::make_shared<CountingSource>();
  rec.key_source = [source] { return source; };
  auto out = std::make_shared<Actions>();
  auto fired_at = std::make_shared<std::vector<int>>();
  ASSERT_TRUE(set_hotkeys(rec, "ctrl+F9", "F10",
                          [out, source, fired_at](const std::string&, nlohmann::ordered_json p) {
                            std::lock_guard lock(out->mu);
                            out->seen.push_back(p["action"]);
                            fired_at->push_back(source->polls());
                          })
                  .ok());
  source->wait_polls(4);
  EXPECT_EQ(out->take(), std::vector<std::string>{"toggle"});
  std::lock_guard lock(out->mu);
  EXPECT_EQ(*fired_at, std::vector<int>{1});
}

TEST(X11Keys, HeldF9FiresOnceThenAgainAfterARelease) {
  QX_REQUIRE_X();
  Presser keys;
  ASSERT_TRUE(keys.ok());
  RecorderState rec;
  auto source = std::make_shared<CountingSource>();
  rec.key_source = [source] { return source; };
  auto out = std::make_shared<Actions>();
  ASSERT_TRUE(set_hotkeys(rec, "F9", "F10", [out](const std::string&, nlohmann::ordered_json p) {
                std::lock_guard lock(out->mu);
                out->seen.push_back(p["action"]);
              }).ok());
  source->wait_polls(2);

  // Held across many polls: one toggle.
  keys.down(XK_F9);
  source->wait_polls(40);
  EXPECT_EQ(out->take(), std::vector<std::string>{"toggle"});

  keys.up(XK_F9);
  source->wait_polls(3);
  EXPECT_TRUE(out->take().empty());
  keys.down(XK_F9);
  source->wait_polls(3);
  keys.up(XK_F9);
  EXPECT_EQ(out->take(), std::vector<std::string>{"toggle"});

  // Toggle CTRL+F9 and pause F9: Ctrl+F9 fires both in one poll, toggle first.
  ASSERT_TRUE(set_hotkeys(rec, "CTRL+F9", "F9", nullptr).ok());
  source->wait_polls(3);
  keys.down(XK_Control_R);
  keys.down(XK_F9);
  source->wait_polls(3);
  EXPECT_EQ(out->take(), (std::vector<std::string>{"toggle", "pause"}));
}

}  // namespace
}  // namespace qx::recorder
