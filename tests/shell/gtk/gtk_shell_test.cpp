/*
 * Exercises the GTK shell end to end on a display. Page scripts post JSON command messages through
 * the qxIpc and qxWindow handlers and get back an envelope with ok and either value or error. The
 * custom scheme serves the embedded page with its policy header, and events reach the page through
 * its __qxDispatch function. Window labels and the view's scheme decide which views may call the
 * launcher. Each test runs a FakeHandler inside run_shell, drives pages with call_in_page and
 * wait_for, and afterwards checks the requests the handler recorded.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include "shell_harness.h"
#include "support/eventually.h"

namespace qx::testing {
namespace {

// Posts the action name to the qxWindow handler and parses its reply. If the page call itself
// fails, the error message comes back as a JSON string, so a comparison with an envelope fails
// instead of throwing.
nlohmann::json window_action(gtk::GtkShell& shell, const std::string& label,
                             const std::string& action) {
  auto r = shell.call_in_page(
      label, "return JSON.parse(await window.webkit.messageHandlers.qxWindow.postMessage(" +
                 nlohmann::json(action).dump() + "));");
  if (!r.ok()) return r.message();
  return *r;
}

TEST(GtkShell, BridgeRepliesWithTheEnvelopeForEveryOutcome) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  run_shell(handler, [&](gtk::GtkShell& shell) {
    // The value contains a line separator and a closing script tag, and the envelope must return
    // it unchanged.
    EXPECT_EQ(post_ipc(shell, "main", "echo", {{"a", "x\u2028</script>"}}),
              (nlohmann::json{{"ok", true}, {"value", {{"a", "x\u2028</script>"}}}}));
    // A failing command comes back with ok false and the handler's text under error.
    EXPECT_EQ(post_ipc(shell, "main", "fail", nlohmann::json::object()),
              (nlohmann::json{{"ok", false}, {"error", "Blocked unsafe URL protocol."}}));
    EXPECT_EQ(post_ipc(shell, "main", "later", {{"n", 1}}),
              (nlohmann::json{{"ok", true}, {"value", {{"late", {{"n", 1}}}}}}));
    // Command names must match exactly, so a changed case plus a trailing space is not found. The
    // error quotes the name as sent, which is why there are two spaces.
    EXPECT_EQ(post_ipc(shell, "main", "Echo ", nlohmann::json::object()),
              (nlohmann::json{{"ok", false}, {"error", "Command Echo  not found"}}));
    // An absent "args" reads as {}; args of another type are refused before the handler.
    auto r = shell.call_in_page(
        "main",
        "return JSON.parse(await window.webkit.messageHandlers.qxIpc.postMessage("
        "'{\"cmd\":\"echo\"}'));");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, (nlohmann::json{{"ok", true}, {"value", nlohmann::json::object()}}));
    // Args given as an array are refused with the generic invalid-message text.
    EXPECT_EQ(post_ipc(shell, "main", "echo", nlohmann::json::array()),
              (nlohmann::json{{"ok", false}, {"error", "Invalid command message."}}));
  });
  // After the shell has stopped, every recorded request came from main with object args, which
  // shows that the refused array message never reached the handler.
  auto seen = handler.seen();
  ASSERT_GE(seen.size(), 5u);
  for (const auto& req : seen) EXPECT_EQ(req.window_label, "main");
  for (const auto& req : seen) EXPECT_TRUE(req.args.is_object());
}

TEST(GtkShell, SchemeServesThePageWithItsPolicyAndTypesAnd404sUnknownPaths) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  AssetSource assets(embedded_page_assets());
  run_shell(handler, [&](gtk::GtkShell& shell) {
    auto uri = shell.page_uri("main");
    ASSERT_TRUE(uri.ok());
    EXPECT_EQ(*uri, "quarrix://app/index.html");
    // The fetches are relative to the page, so each goes through the scheme handler: the page with
    // a query string, a missing asset, and the page's own module script.
    auto r = shell.call_in_page("main", R"(
      const doc = await fetch('/index.html?window=recorder-hud');
      const missing = await fetch('/assets/missing.js');
      const script = document.querySelector('script[type=module]').src;
      const js = await fetch(script);
      return { doc: doc.status, csp: doc.headers.get('content-security-policy'),
               docType: doc.headers.get('content-type'), missing: missing.status,
               jsType: js.headers.get('content-type'), secure: window.isSecureContext };)");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)["doc"], 200);
    // The header must equal the policy that AssetSource reports for the embedded assets.
    EXPECT_EQ((*r)["csp"], std::string(assets.header_policy()));
    EXPECT_EQ((*r)["docType"], "text/html; charset=utf-8");
    EXPECT_EQ((*r)["missing"], 404);
    EXPECT_EQ((*r)["jsType"], "text/javascript");
    // isSecureContext being true shows the custom scheme counts as a secure origin.
    EXPECT_EQ((*r)["secure"], true);
  });
}

TEST(GtkShell, PolicyBlocksInlineScriptsAndImagesTheDocumentPolicyLacks) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  run_shell(handler, [&](gtk::GtkShell& shell) {
    // An inline script added at run time must not run, and an outside image must be refused. Each
    // must raise a violation event naming script-src or img-src respectively.
    auto r = shell.call_in_page("main", R"(
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(s);
      // Listed by the header policy but not by the document's own one.
      const img = new Image();
      const loaded = new Promise((res) => { img.onload = () => res('loaded'); img.onerror = () => res('refused'); });
      img.src = 'https://minotar.net/skin/steve';
      const outcome = await loaded;
      await new Promise((res) => setTimeout(res, 100));
      return { ran: window.__inlineRan === true, violations, outcome };)");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)["ran"], false);
    EXPECT_EQ((*r)["outcome"], "refused");
    auto v = (*r)["violations"].dump();
    EXPECT_NE(v.find("script-src"), std::string::npos) << v;
    EXPECT_NE(v.find("img-src"), std::string::npos) << v;
  });
}

TEST(GtkShell, EventsReachThePageInOrderWithTheirPayloadIntact) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  run_shell(handler, [&](gtk::GtkShell& shell) {
    // The page installs its own dispatcher when it first calls; take over after that.
    ASSERT_TRUE(page_started(shell));
    auto r = shell.call_in_page("main", R"(
      window.__got = [];
      window.__qxDispatch = (event, payload) => window.__got.push([event, JSON.parse(payload)]);
      return true;)");
    ASSERT_TRUE(r.ok()) << r.message();
    // The string mixes a quote, a parenthesis, a line separator, a closing script tag and a
    // backslash. Pasting it into script unescaped would break the call or run code, so the payload
    // must arrive intact.
    const std::string tricky = "\");alert(1);//\u2028'</script>\\";
    shell.emit("launcher:log", tricky);
    for (int i = 0; i < 20; ++i) shell.emit("downloads:change", nlohmann::json::array({i}));
    // One log event plus 20 change events make 21 entries; wait_for returns the array only once
    // all of them are there.
    auto got = wait_for(shell, "main", "window.__got.length === 21 && window.__got");
    ASSERT_TRUE(got.is_array()) << got;
    EXPECT_EQ(got[0], (nlohmann::json::array({"launcher:log", tricky})));
    // Entry i+1 carries [i], so the 20 emits arrived in emit order, after the log line.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(got[i + 1][1], nlohmann::json::array({i}));
  });
}

// A game printing as fast as it can: its lines reach the page in deliveries of
// at most 400, the newest, each taken as one task; no other event is dropped or
// passed by lines emitted after it; the main thread's queue holds a delivery or
// two, not a closure a line; and the console ends on the last line, scrolled to it.
TEST(GtkShell, AFloodOfLinesReachesThePageInBoundedDeliveriesWithEveryEventInItsPlace) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  run_shell(handler, [&](gtk::GtkShell& shell) {
    ASSERT_TRUE(page_started(shell));
    // Watches what the page's own dispatcher is handed, then hands it on.
    auto r = shell.call_in_page("main", R"(
      document.querySelector('button[title="Toggle Game Console"]').click();
      const page = window.__qxDispatch;
      window.__deliveries = []; window.__events = []; window.__last = -1;
      let current = null;
      window.__qxDispatch = (event, payload) => {
        if (!current) {
          current = { lines: 0 };
          window.__deliveries.push(current);
          queueMicrotask(() => { current = null; });
        }
        const value = JSON.parse(payload);
        if (event === 'launcher:log') { current.lines++; window.__last = Number(value.split(' ')[1]); }
        else window.__events.push([value[0], window.__last]);
        page(event, payload);
      };
      return true;)");
    ASSERT_TRUE(r.ok()) << r.message();
    constexpr int kRounds = 5, kLines = 20000;
    int n = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kLines; ++i) {
        shell.emit_line("launcher:log", "line " + std::to_string(n), n + 1);
        ++n;
      }
      // After each round of 20000 lines, a mark carries the index of the round's last line, so the
      // page can check that no line overtook it.
      shell.emit("test:mark", nlohmann::json::array({n - 1}));
      // The next round once this one's event is in: several deliveries in all.
      ASSERT_FALSE(
          wait_for(shell, "main", "window.__events.length === " + std::to_string(round + 1))
              .is_null());
    }
    // Longer than a console row: the console grows while it keeps 400 lines.
    const std::string last = "line " + std::to_string(n) + " " + std::string(600, 'x');
    shell.emit_line("launcher:log", last, n + 1);
    ASSERT_FALSE(wait_for(shell, "main", "window.__last === " + std::to_string(n)).is_null());
    // The console draws it, then follows it (an effect after the drawing).
    const std::string console_lines = "document.querySelector('[data-testid=console-lines]')";
    ASSERT_FALSE(
        wait_for(shell, "main",
                 console_lines + ".lastElementChild.textContent === " + nlohmann::json(last).dump())
            .is_null());
    // The scroll check is polled for up to ten seconds, since following the last line happens
    // after drawing it.
    const bool at_end = !wait_for(shell, "main",
                                  "(l => l.scrollTop + l.clientHeight >= l.scrollHeight - 2)(" +
                                      console_lines + ")",
                                  std::chrono::seconds(10))
                             .is_null();

    auto seen = shell.call_in_page("main", R"(
      const lines = document.querySelector('[data-testid=console-lines]');
      return { deliveries: window.__deliveries.map((d) => d.lines), events: window.__events,
               shownCount: lines.children.length };)");
    ASSERT_TRUE(seen.ok()) << seen.message();
    const auto& got = *seen;
    std::uint64_t delivered = 0;
    for (const auto& lines : got["deliveries"]) {
      // Each delivery holds at most 400 lines.
      EXPECT_LE(lines.get<int>(), 400);
      delivered += lines.get<std::uint64_t>();
    }
    EXPECT_GE(got["deliveries"].size(), static_cast<std::size_t>(kRounds));
    // Every line is accounted for: lines delivered plus lines the shell reports as skipped for
    // main equal all emitted lines, 5 × 20000 + 1 = 100001.
    EXPECT_EQ(delivered + shell.lines_skipped("main"), static_cast<std::uint64_t>(n + 1));
    ASSERT_EQ(got["events"].size(), static_cast<std::size_t>(kRounds));
    for (int round = 0; round < kRounds; ++round) {
      // Round r's mark was emitted right after line (r+1)*20000-1, for example 19999 for round 0.
      // When the mark arrived, the page must have seen exactly that line as the newest.
      const int event_after = (round + 1) * kLines - 1;
      EXPECT_EQ(got["events"][round][0], event_after);
      // The newest line before each event came before it, and none after it did.
      EXPECT_EQ(got["events"][round][1], event_after);
    }
    // The console still holds 400 lines after the long final line.
    EXPECT_EQ(got["shownCount"], 400);
    EXPECT_TRUE(at_end) << "the console is not scrolled to its last line";
    // The main queue's peak stays at or below 16 entries across 100001 line emits.
    EXPECT_LE(shell.main_queue_peak(), 16u);
  });
}

TEST(GtkShell, WindowActionsOutsideTheGrantAreRefused) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  run_shell(handler, [&](gtk::GtkShell& shell) {
    // Actions outside the grant are refused with a message naming the action; for the empty name
    // the message has two spaces.
    for (const char* action : {"set_size", "set_title", "set_position", "hide", "exit", ""}) {
      auto r = window_action(shell, "main", action);
      EXPECT_EQ(r, (nlohmann::json{
                       {"ok", false},
                       {"error", std::string("Window action ") + action + " is not allowed."}}))
          << action;
    }
    // The three granted actions succeed with a null value.
    for (const char* action : {"toggle_maximize", "internal_toggle_maximize", "start_dragging"})
      EXPECT_EQ(window_action(shell, "main", action),
                (nlohmann::json{{"ok", true}, {"value", nullptr}}))
          << action;
  });
}

TEST(GtkShell, OnlyTheBridgedLabelsMayInvoke) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  std::atomic<int> destroyed{0};
  run_shell(handler, [&](gtk::GtkShell& shell) {
    // Both labels load the same URL, and only the label decides the outcome. A second window under
    // an existing label is refused, and closing an already closed label fails.
    for (const char* label : {"recorder-hud", "other"}) {
      WindowSpec spec;
      spec.label = label;
      spec.url = "index.html?window=recorder-hud";
      spec.title = label;
      spec.decorations = false;
      spec.on_destroyed = [&] { ++destroyed; };
      ASSERT_TRUE(shell.open_window(spec).ok());
      EXPECT_TRUE(shell.window_exists(label));
      EXPECT_FALSE(shell.open_window(spec).ok()) << "a second window with one label";
    }
    ASSERT_FALSE(wait_for(shell, "recorder-hud", "document.readyState === 'complete'").is_null());
    ASSERT_FALSE(wait_for(shell, "other", "document.readyState === 'complete'").is_null());
    EXPECT_EQ(post_ipc(shell, "recorder-hud", "echo", {{"w", 1}}),
              (nlohmann::json{{"ok", true}, {"value", {{"w", 1}}}}));
    EXPECT_EQ(post_ipc(shell, "other", "echo", {{"w", 2}}),
              (nlohmann::json{{"ok", false}, {"error", "This page may not call the launcher."}}));
    EXPECT_EQ(window_action(shell, "other", "minimize")["ok"], false);
    EXPECT_TRUE(shell.close_window("recorder-hud").ok());
    EXPECT_TRUE(shell.close_window("other").ok());
    EXPECT_FALSE(shell.window_exists("recorder-hud"));
    EXPECT_FALSE(shell.close_window("recorder-hud").ok());
  });
  // Each window's destroy callback ran exactly once.
  EXPECT_EQ(destroyed.load(), 2);
  // No request carrying w = 2 reached the handler, so the echo from "other" was stopped before it.
  for (const auto& req : handler.seen()) EXPECT_NE(req.args.value("w", 0), 2);
}

TEST(GtkShell, NavigationOfBridgedViewsStaysOnOurScheme) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  run_shell(handler, [&](gtk::GtkShell& shell) {
    // Each navigation is started from the page. After 300 ms, the main view is still on the page's
    // own URL for every target scheme.
    for (const char* target : {"about:blank", "data:text/html,<p>x</p>", "http://127.0.0.1:9/"}) {
      auto r = shell.call_in_page("main", std::string("location.href = ") +
                                              nlohmann::json(target).dump() + "; return true;");
      ASSERT_TRUE(r.ok()) << r.message();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      auto uri = shell.page_uri("main");
      ASSERT_TRUE(uri.ok());
      EXPECT_EQ(*uri, "quarrix://app/index.html") << target;
    }
    // window.open() gets no window either.
    auto r = shell.call_in_page("main", "return window.open('quarrix://app/index.html') === null;");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, true);
    // window.open returned null, and no window with an empty label appeared.
    EXPECT_FALSE(shell.window_exists(""));
  });
}

TEST(GtkShell, AViewOnAnotherSchemeCannotInvokeEvenWithNavigationUnlocked) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  run_shell(
      handler,
      [&](gtk::GtkShell& shell) {
        // With lock_navigation false, the view does reach about:blank, and eventually polls until
        // it gets there. From that view both the command bridge and window actions are still
        // refused, so the refusal does not rely on navigation being locked.
        auto r = shell.call_in_page("main", "location.href = 'about:blank'; return true;");
        ASSERT_TRUE(r.ok()) << r.message();
        std::string uri;
        eventually([&] {
          uri = shell.page_uri("main").value();
          return uri == "about:blank";
        });
        ASSERT_EQ(uri, "about:blank");
        EXPECT_EQ(
            post_ipc(shell, "main", "echo", {{"foreign", true}}),
            (nlohmann::json{{"ok", false}, {"error", "This page may not call the launcher."}}));
        EXPECT_EQ(window_action(shell, "main", "minimize")["ok"], false);
      },
      /*lock_navigation=*/false);
  // The start screen's own call may have come first; the foreign page's never reached the handler.
  for (const auto& req : handler.seen()) EXPECT_NE(req.cmd, "echo");
}

TEST(GtkShell, AnOutsidePageGetsNeitherTheBridgeNorOurScheme) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  // The page's own stylesheet, linked afresh: served to our page, refused to an outside one.
  const std::string index = AssetSource(embedded_page_assets()).get("/index.html").value_or("");
  // The stylesheet path is cut from the embedded index.html, from the last "assets/" before the
  // first `.css"` through ".css"; end + 4 - at includes the four characters of ".css".
  const std::size_t end = index.find(".css\"");
  ASSERT_NE(end, std::string::npos);
  const std::size_t at = index.rfind("assets/", end);
  const std::string css = index.substr(at, end + 4 - at);
  const std::string probe =
      "const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = "
      "'quarrix://app/" +
      css +
      "'; return await new Promise(r => { l.onload = () => r('loaded'); "
      "l.onerror = () => r('refused'); document.head.appendChild(l); });";
  run_shell(handler, [&](gtk::GtkShell& shell) {
    auto served = shell.call_in_page("main", probe);
    ASSERT_TRUE(served.ok()) << served.message();
    EXPECT_EQ(*served, "loaded");

    WindowSpec spec;
    spec.label = "outside";
    spec.url = "data:text/html,<title>outside</title><p>x</p>";
    spec.external = true;
    ASSERT_TRUE(shell.open_window(spec).ok());
    ASSERT_EQ(wait_for(shell, "outside", "document.readyState === 'complete' && document.title"),
              "outside");
    // The same link that loads in main is refused in an external view. That view also lacks the
    // qxIpc handler, and its attempt to navigate onto the custom scheme leaves its URL at
    // spec.url.
    auto refused = shell.call_in_page("outside", probe);
    ASSERT_TRUE(refused.ok()) << refused.message();
    EXPECT_EQ(*refused, "refused");
    EXPECT_EQ(*shell.call_in_page("outside",
                                  "return typeof window.webkit === 'undefined' || "
                                  "!window.webkit.messageHandlers.qxIpc;"),
              true);
    ASSERT_TRUE(
        shell.call_in_page("outside", "location.href = 'quarrix://app/index.html'; return true;")
            .ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shell.page_uri("outside").value_or(""), spec.url);
  });
}

TEST(GtkShell, PageStartsThroughTheBridgeToItsShell) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  TempDir shots;
  // Timing starts before run_shell, so the printed figure includes the shell's own start-up.
  auto started = std::chrono::steady_clock::now();
  run_shell(handler, [&](gtk::GtkShell& shell) {
    // The start-up reads the account and the profiles, then stops at the first
    // command this handler does not know; the splash goes all the same.
    auto text =
        wait_for(shell, "main",
                 "document.querySelector('[data-testid=title-bar]') && "
                 "!document.querySelector('[data-testid=splash]') && document.body.innerText");
    ASSERT_TRUE(text.is_string()) << text;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::printf("start to shell painted: %lld ms\n", static_cast<long long>(ms.count()));
    std::string body = text.get<std::string>();
    EXPECT_NE(body.find("Builder_7"), std::string::npos) << body;
    EXPECT_NE(body.find("Home"), std::string::npos) << body;

    std::string png = (shots / "main.png").string();
    ASSERT_TRUE(shell.snapshot_png("main", png).ok());
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_GE(cairo_image_surface_get_width(s), 1024);
    EXPECT_GE(cairo_image_surface_get_height(s), 680);
    // The page's dark sidebar fills the corner; text makes light pixels elsewhere.
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    auto pixel = [&](int x, int y) {
      // Each pixel is read as 32 bits, and the mask drops the top byte, leaving three 8-bit
      // channels that are checked separately below.
      return *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) & 0xffffff;
    };
    // The pixel 5 pixels in from the left and bottom edges must have every channel below 0x20,
    // which is near black.
    const std::uint32_t corner = pixel(5, cairo_image_surface_get_height(s) - 5);
    EXPECT_LT(corner & 0xff, 0x20u);
    EXPECT_LT((corner >> 8) & 0xff, 0x20u);
    EXPECT_LT((corner >> 16) & 0xff, 0x20u);
    int light = 0;
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(s); ++x)
        if ((pixel(x, y) & 0xff) > 0xc0 && ((pixel(x, y) >> 8) & 0xff) > 0xc0) ++light;
    EXPECT_GT(light, 200);
    cairo_surface_destroy(s);
  });
  std::vector<std::string> asked;
  // The root's start-up order; the title bar's recorder and Home, the first
  // screen, make calls of their own.
  for (const auto& req : handler.seen())
    if (req.cmd.rfind("recorder_", 0) != 0 && req.cmd != "system_metrics" &&
        req.cmd != "system_server_status")
      asked.push_back(req.cmd);
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], "accounts_list");
  EXPECT_EQ(asked[1], "profiles_list");
}

TEST(GtkShell, PrimaryMonitorAndUnknownWindows) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  run_shell(handler, [&](gtk::GtkShell& shell) {
    // The primary monitor must report a positive size and a scale of at least 1. Unknown labels
    // fail for both show and call, and an empty target fails to open with the default handler.
    auto m = shell.primary_monitor();
    ASSERT_TRUE(m);
    EXPECT_GT(m->width, 0);
    EXPECT_GT(m->height, 0);
    EXPECT_GE(m->scale, 1.0);
    EXPECT_FALSE(shell.show_window("nope").ok());
    EXPECT_FALSE(shell.call_in_page("nope", "return 1;").ok());
    EXPECT_TRUE(shell.show_window("main").ok());
    EXPECT_FALSE(shell.open_with_default_handler("").ok());
  });
}

}  // namespace
}  // namespace qx::testing
