// Events and replies reach each page in the order they happened, each page at
// its own pace: the real page in the GTK shell, with a handler that emits and
// answers as the back end does.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shell/gtk/page_delivery.h"
#include "shell_harness.h"

namespace qx::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLog = "launcher:log";

// A log kept as the launcher keeps its own: a line is stored and numbered under
// the lock, and emitted after it. `pause` stands for a writer that the system
// stops between the two.
class NumberedLog {
 public:
  void push(EventSink& sink, const std::string& line,
            std::chrono::microseconds pause = std::chrono::microseconds(0)) {
    std::uint64_t number = 0;
    {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
      if (lines_.size() > 400) lines_.erase(lines_.begin(), lines_.end() - 300);
      number = ++count_;
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    sink.emit_line(kLog, line, number);
  }
  std::pair<std::vector<std::string>, std::uint64_t> snapshot() {
    std::lock_guard lock(mu_);
    return {lines_, count_};
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::uint64_t count_ = 0;
};

// "emit_then_reply" emits what its arguments ask for (events, then lines, the
// two interleaved; on a thread of its own when "thread" is set) and answers
// with a text of "bytes" bytes; "logs" answers with the numbered log, noting
// what it holds as the dispatcher does. Everything else goes to FakeHandler.
class OrderHandler final : public CommandHandler {
 public:
  ~OrderHandler() override {
    for (auto& t : workers_) t.join();
  }
  gtk::GtkShell* shell = nullptr;  // set by the test before the page calls
  NumberedLog log;

  bool handle(IpcRequest request, IpcReply reply) override {
    if (request.cmd == "emit_then_reply") {
      const auto& a = request.args;
      auto work = [this, reply, tag = a.value("tag", std::string()), events = a.value("events", 0),
                   lines = a.value("lines", 0), bytes = a.value("bytes", 0)] {
        const int steps = std::max(events, lines);
        for (int i = 0; i < steps; ++i) {
          if (i < events) {
            // Events of the kinds the back end sends: objects, arrays, text.
            if (i % 3 == 0)
              shell->emit("test:status", nlohmann::json{{"tag", tag}, {"i", i}});
            else if (i % 3 == 1)
              shell->emit("test:list", nlohmann::json::array({tag, i}));
            else
              shell->emit("test:text", tag + ":" + std::to_string(i));
          }
          if (i < lines) log.push(*shell, tag + ":" + std::to_string(i));
        }
        reply(std::string(static_cast<std::size_t>(bytes), 'x'));
      };
      if (a.value("thread", false)) {
        std::lock_guard lock(mu_);
        workers_.emplace_back(std::move(work));
      } else {
        work();
      }
      return true;
    }
    if (request.cmd == "launcher_play") {
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, reply, n = ++plays_] { fail_launch(n, reply); });
      return true;
    }
    if (request.cmd == "profiles_list") {
      reply(nlohmann::json{
          {"profiles", {{{"id", "p1"}, {"name", "Sky PvP"}, {"mcVersion", "1.21.11"}}}},
          {"activeProfileId", "p1"}});
      return true;
    }
    if (request.cmd == "launcher_status") {
      reply(status("idle", "Ready to play"));
      return true;
    }
    if (request.cmd == "launcher_preflight" || request.cmd == "downloads_list") {
      reply(nlohmann::json::array());
      return true;
    }
    if (request.cmd == "logs" || request.cmd == "launcher_logs") {
      auto [lines, upto] = log.snapshot();
      // Lines stored meanwhile are newer than the answer, whenever they are emitted.
      std::this_thread::sleep_for(std::chrono::microseconds(request.args.value("pause", 0)));
      if (request.notes) request.notes->held_lines = HeldLines{kLog, upto};
      reply(lines);
      return true;
    }
    return fallback_.handle(std::move(request), std::move(reply));
  }

  // The last line the launch numbered `n` logs before it fails.
  static std::string last_line_of(int n) {
    return "launch " + std::to_string(n) + ": Failed to start Java: /gone/bin/java";
  }

 private:
  static nlohmann::json status(const std::string& state, const std::string& message) {
    return {{"state", state},      {"profileId", nullptr},    {"message", message},
            {"progress", 0},       {"pid", nullptr},          {"startedAt", nullptr},
            {"exitCode", nullptr}, {"serverAddress", nullptr}};
  }
  // A launch that finds its Java gone right after the version check: it logs,
  // says it is idle again and is refused, all at once.
  void fail_launch(int n, const IpcReply& reply) {
    shell->emit("launcher:status", status("preparing", "Preparing Sky PvP..."));
    for (int k = 0; k < 3; ++k)
      log.push(*shell, "launch " + std::to_string(n) + ": step " + std::to_string(k));
    log.push(*shell, last_line_of(n));
    shell->emit("launcher:status", status("idle", "Failed to start Java"));
    reply(Error("Failed to start Java: /gone/bin/java"));
  }

  int plays_ = 0;
  FakeHandler fallback_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

// Records in the page what its dispatcher is handed (window.__seen: [event,
// payload, delivery]), numbering the deliveries by the task that runs them and
// timing each one's start (window.__starts), then hands it on to the page.
constexpr const char* kRecordDeliveries = R"(
  const page = window.__qxDispatch;
  window.__seen = []; window.__starts = [];
  let current = -1;
  window.__qxDispatch = (event, payload) => {
    if (current < 0) {
      current = window.__starts.length;
      window.__starts.push(performance.now());
      queueMicrotask(() => { current = -1; });
    }
    window.__seen.push([event, JSON.parse(payload), current]);
    if (page) page(event, payload);
  };
  return true;)";

// An expression that posts the message as the page's transport does and gives its envelope.
std::string posted(const nlohmann::json& message) {
  return "JSON.parse(await window.webkit.messageHandlers.qxIpc.postMessage(" +
         nlohmann::json(message.dump()).dump() + "))";
}

// Runs `drive` once the page has started, with the handler emitting through the shell.
void run_ordered(const std::function<void(gtk::GtkShell&, OrderHandler&)>& drive,
                 gtk::shell_config::DeliveryTiming timing = {}) {
  OrderHandler handler;
  run_shell(
      handler,
      [&](gtk::GtkShell& shell) {
        handler.shell = &shell;
        ASSERT_TRUE(page_started(shell));
        drive(shell, handler);
      },
      true, timing);
}

TEST(PageOrder, AReplyComesAfterEveryEventEmittedBeforeIt) {
  QX_REQUIRE_DISPLAY();
  run_ordered([&](gtk::GtkShell& shell, OrderHandler&) {
    ASSERT_TRUE(shell.call_in_page("main", kRecordDeliveries).ok());
    struct Case {
      const char* name;
      int events, lines, bytes;
      bool thread;
    };
    const Case cases[] = {
        {"events of each kind", 9, 0, 2, false},
        {"a flood of lines past what waits for a page", 3, 3000, 2, false},
        {"lines and events from another thread, a reply of 1 MiB", 3, 500, 1 << 20, true},
        {"lines alone, an empty reply, from another thread", 0, 50, 0, true},
    };
    int round = 0;
    for (const Case& c : cases) {
      for (int r = 0; r < 8; ++r, ++round) {
        const std::string tag = "r" + std::to_string(round);
        const nlohmann::json message{{"cmd", "emit_then_reply"},
                                     {"args",
                                      {{"tag", tag},
                                       {"events", c.events},
                                       {"lines", c.lines},
                                       {"bytes", c.bytes},
                                       {"thread", c.thread}}}};
        // What the page has been handed of this call's events when its reply resolves.
        auto got = shell.call_in_page("main", R"(
          const tag = )" + nlohmann::json(tag).dump() +
                                                  R"(;
          const mine = ([e, p]) => e === 'launcher:log' || e === 'test:text' ? p.startsWith(tag + ':')
            : e === 'test:status' ? p.tag === tag : e === 'test:list' && p[0] === tag;
          const env = )" + posted(message) + R"(;
          const seen = window.__seen.filter(mine);
          return { ok: env.ok, size: env.value.length, events: seen.filter(([e]) => e !== 'launcher:log').length,
                   last: seen.filter(([e]) => e === 'launcher:log').map(([, p]) => p).pop() ?? null };)");
        ASSERT_TRUE(got.ok()) << got.message();
        EXPECT_EQ((*got)["ok"], true) << c.name;
        EXPECT_EQ((*got)["size"], c.bytes) << c.name;
        EXPECT_EQ((*got)["events"], c.events) << c.name << ", round " << r;
        if (c.lines > 0) {
          EXPECT_EQ((*got)["last"], tag + ":" + std::to_string(c.lines - 1))
              << c.name << ", round " << r;
        }
      }
    }
  });
}

// The page reads the log while lines keep coming, as it does at its start and
// after a crash: its list (the answer, then the lines after it) never holds a
// line twice, and misses none unless lines came faster than it took them.
TEST(PageOrder, TheLinesALogAnswerHoldsAreNeverHandedAgain) {
  QX_REQUIRE_DISPLAY();
  run_ordered([&](gtk::GtkShell& shell, OrderHandler& handler) {
    ASSERT_TRUE(shell
                    .call_in_page("main", R"(
      window.__list = []; window.__answers = 0;
      const page = window.__qxDispatch;
      window.__qxDispatch = (event, payload) => {
        if (event === 'launcher:log') window.__list.push(JSON.parse(payload));
        if (page) page(event, payload);
      };
      return true;)")
                    .ok());
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};
    std::thread writer([&] {
      while (writing.load()) {
        for (int i = 0; i < 8; ++i)
          handler.log.push(shell, "line " + std::to_string(written++), i == 0 ? 1ms : 0ms);
        std::this_thread::sleep_for(1ms);
      }
    });
    const std::string read_logs =
        "window.__list = " + posted({{"cmd", "logs"}, {"args", {{"pause", 2000}}}}) +
        ".value; window.__answers++;";
    auto r = shell.call_in_page("main", R"(
      for (let i = 0; i < 60; i++) {
        )" + read_logs + R"(
        await new Promise((res) => setTimeout(res, i % 7));
      }
      return window.__answers;)");
    writing = false;
    writer.join();
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, 60);
    const std::string last = "line " + std::to_string(written.load() - 1);
    ASSERT_FALSE(
        wait_for(shell, "main",
                 "window.__list[window.__list.length - 1] === " + nlohmann::json(last).dump())
            .is_null());
    auto list =
        shell.call_in_page("main", "return window.__list.map((l) => Number(l.split(' ')[1]));");
    ASSERT_TRUE(list.ok());
    const auto skipped = shell.lines_skipped("main");
    int previous = -1;
    for (const auto& n : *list) {
      EXPECT_GT(n.get<int>(), previous) << "a line twice or out of order";
      if (skipped == 0 && previous >= 0) {
        EXPECT_EQ(n.get<int>(), previous + 1) << "a line missed";
      }
      previous = n.get<int>();
    }
  });
}

// A log answer is placed as of its read, which holds only when the read and the
// answer are one turn of the main thread: Debug builds stop on an answer that
// holds lines coming from another thread (a command row moved off it).
TEST(PageOrder, ALogAnswerFromAnotherThreadStopsDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the threading checks are compiled out";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        gtk::MainQueue queue;
        gtk::PageDelivery delivery(queue, [](gtk::PageDelivery::PageId) { return nullptr; }, 400,
                                   {});
        delivery.open_page(1);
        std::thread([&] {
          delivery.reply(
              1, [] {}, HeldLines{kLog, 0});
        }).join();
      },
      kHeldReplyRule);
#endif
}

// While one page draws no frame (a hidden window) or hangs, the other goes on
// hearing events at its own pace.
TEST(PageOrder, APageThatAnswersLateOrNeverHoldsUpNoOtherPage) {
  QX_REQUIRE_DISPLAY();
  gtk::shell_config::DeliveryTiming slow;
  slow.frame_wait = 5s;  // the late page's answer comes this late
  slow.answer_wait = 10s;
  run_ordered(
      [&](gtk::GtkShell& shell, OrderHandler& handler) {
        WindowSpec hud;
        hud.label = "recorder-hud";
        hud.url = "index.html?window=recorder-hud";
        hud.width = 320;
        hud.height = 120;
        hud.focus_on_map = false;
        ASSERT_TRUE(shell.open_window(hud).ok());
        ASSERT_FALSE(wait_for(shell, "recorder-hud",
                              "location.protocol === 'quarrix:' && !!window.__qxDispatch")
                         .is_null());
        ASSERT_TRUE(shell.call_in_page("recorder-hud", kRecordDeliveries).ok());
        ASSERT_TRUE(shell.call_in_page("main", kRecordDeliveries).ok());

        // Lines come steadily while the main page lies in one way, then another.
        const auto steady = [&](std::chrono::milliseconds length) {
          const auto end = std::chrono::steady_clock::now() + length;
          int n = 0;
          while (std::chrono::steady_clock::now() < end) {
            handler.log.push(shell, "steady " + std::to_string(n++));
            std::this_thread::sleep_for(5ms);
          }
        };
        // The HUD's largest gap between deliveries, in ms, since `from` (a count of its
        // deliveries).
        const auto hud_gap = [&](int from) {
          auto r = shell.call_in_page(
              "recorder-hud", "const s = window.__starts.slice(" + std::to_string(from) + ");" +
                                  "let gap = 0; for (let i = 1; i < s.length; i++) gap = "
                                  "Math.max(gap, s[i] - s[i - 1]);"
                                  "return { gap, count: s.length };");
          return r.ok() ? *r : nlohmann::json{{"gap", 1e9}, {"count", 0}, {"error", r.message()}};
        };
        const auto hud_count = [&] { return hud_gap(0)["count"].get<int>(); };

        // The main page draws no frame, as a hidden window does.
        ASSERT_TRUE(
            shell.call_in_page("main", "window.requestAnimationFrame = () => 0; return true;")
                .ok());
        int from = hud_count();
        steady(3s);
        auto hidden = hud_gap(from);
        EXPECT_GE(hidden["count"].get<int>(), 10) << hidden;
        EXPECT_LT(hidden["gap"].get<double>(), 1000) << "the HUD waited for the hidden page";
        auto main_deliveries = shell.call_in_page("main", "return window.__starts.length;");
        ASSERT_TRUE(main_deliveries.ok());
        EXPECT_LE(main_deliveries->get<int>(), 3) << "the hidden page was not at its own pace";

        // The main page hangs for 3 s: its web process runs nothing else meanwhile.
        std::thread hang([&] {
          (void)shell.call_in_page("main",
                                   "const t = Date.now(); while (Date.now() - t < 3000) {}");
        });
        from = hud_count();
        steady(3s);
        hang.join();
        auto hung = hud_gap(from);
        EXPECT_GE(hung["count"].get<int>(), 10) << hung;
        EXPECT_LT(hung["gap"].get<double>(), 1000) << "the HUD waited for the hung page";
        EXPECT_EQ(shell.lines_skipped("recorder-hud"), 0u);
      },
      slow);
}

// A page that reloads while its delivery is under way is not waited for: its
// new document hears events at once, not after the answer wait.
TEST(PageOrder, AReloadedPageHearsEventsAtOnce) {
  QX_REQUIRE_DISPLAY();
  gtk::shell_config::DeliveryTiming slow;
  slow.frame_wait = 20s;
  slow.answer_wait = 30s;
  run_ordered(
      [&](gtk::GtkShell& shell, OrderHandler& handler) {
        std::atomic<bool> writing{true};
        std::thread writer([&] {
          int n = 0;
          while (writing.load()) {
            handler.log.push(shell, "line " + std::to_string(n++));
            std::this_thread::sleep_for(5ms);
          }
        });
        // A delivery that the old page never answers: it draws no frame.
        ASSERT_TRUE(
            shell.call_in_page("main", "window.requestAnimationFrame = () => 0; return true;")
                .ok());
        ASSERT_FALSE(wait_for(shell, "main", "window.__qxDispatch !== undefined").is_null());
        std::this_thread::sleep_for(
            200ms);  // lines meanwhile: the old page's delivery is under way
        ASSERT_TRUE(shell
                        .call_in_page("main",
                                      "window.__old = true;"
                                      "setTimeout(() => location.reload(), 0); return true;")
                        .ok());
        ASSERT_FALSE(wait_for(shell, "main", "!window.__old && document.readyState === 'complete'")
                         .is_null());
        ASSERT_TRUE(page_started(shell));
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(shell.call_in_page("main", kRecordDeliveries).ok());
        const bool heard = !wait_for(shell, "main", "window.__seen.length > 0", 10s).is_null();
        const auto waited = std::chrono::steady_clock::now() - began;
        writing = false;
        writer.join();
        EXPECT_TRUE(heard);
        EXPECT_LT(waited, 10s);
      },
      slow);
}

// The Launch Failed dialog shows the lines the page holds when the launch is
// refused: every time, the launch's last line is among them.
TEST(PageOrder, ALaunchThatLogsAndFailsAtOnceShowsItsLastLineInItsDialog) {
  QX_REQUIRE_DISPLAY();
  run_ordered([&](gtk::GtkShell& shell, OrderHandler&) {
    constexpr int kPresses = 50;
    for (int n = 1; n <= kPresses; ++n) {
      auto lines = shell.call_in_page("main", R"(
        const until = async (f) => {
          for (const end = performance.now() + 30000; performance.now() < end; ) {
            const v = f();
            if (v) return v;
            await new Promise((r) => setTimeout(r, 5));
          }
          throw new Error('timed out');
        };
        const dialog = () => document.querySelector('[role=dialog][aria-labelledby=error-report-title]');
        const launch = await until(() => {
          const b = document.querySelector('[data-testid=launch-button]');
          return b && !b.disabled && !b.dataset.held && !dialog() ? b : null;
        });
        launch.click();
        const shown = await until(dialog);
        const lines = [...shown.querySelectorAll('pre div')].map((d) => d.textContent);
        [...shown.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Close').click();
        return lines;)");
      ASSERT_TRUE(lines.ok()) << lines.message();
      ASSERT_FALSE(lines->empty()) << "press " << n;
      EXPECT_EQ(lines->back(), OrderHandler::last_line_of(n)) << "press " << n << ": " << *lines;
    }
  });
}

// The page reloads while lines keep coming: after each start its console holds
// no line twice and none out of order.
TEST(PageOrder, AReloadWhileLinesArriveShowsNoLineTwice) {
  QX_REQUIRE_DISPLAY();
  run_ordered([&](gtk::GtkShell& shell, OrderHandler& handler) {
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      int n = 0;
      while (writing.load()) {
        // About 400 lines a second, some writers stopped between storing and emitting.
        for (int i = 0; i < 4; ++i)
          handler.log.push(shell, "line " + std::to_string(n++), i == 0 ? 1ms : 0ms);
        std::this_thread::sleep_for(9ms);
      }
    });
    for (int reload = 0; reload < 4; ++reload) {
      ASSERT_TRUE(shell
                      .call_in_page("main",
                                    "window.__old = true;"
                                    "setTimeout(() => location.reload(), 0); return true;")
                      .ok());
      ASSERT_FALSE(wait_for(shell, "main", "!window.__old").is_null());
      ASSERT_TRUE(page_started(shell));
      auto shown = shell.call_in_page("main", R"(
        document.querySelector('button[title="Toggle Game Console"]').click();
        const numbers = () => [...document.querySelectorAll('[data-testid=console-lines] > *')]
          .map((l) => /line (\d+)/.exec(l.textContent)).filter(Boolean).map((m) => Number(m[1]));
        // A while of lines after the start, read a few times as they come.
        const seen = [];
        for (let i = 0; i < 10; i++) {
          await new Promise((r) => setTimeout(r, 50));
          seen.push(numbers());
        }
        return seen;)");
      ASSERT_TRUE(shown.ok()) << shown.message();
      // None is missed either, unless lines came faster than the page took them.
      const bool whole = shell.lines_skipped("main") == 0;
      for (const auto& numbers : *shown) {
        ASSERT_FALSE(numbers.empty()) << "reload " << reload;
        for (std::size_t i = 1; i < numbers.size(); ++i) {
          ASSERT_GT(numbers[i].get<int>(), numbers[i - 1].get<int>())
              << "reload " << reload << ": a line twice or out of order in " << numbers;
          if (whole) {
            ASSERT_EQ(numbers[i].get<int>(), numbers[i - 1].get<int>() + 1)
                << "reload " << reload << ": a line missed in " << numbers;
          }
        }
      }
    }
    writing = false;
    writer.join();
  });
}

}  // namespace
}  // namespace qx::testing
