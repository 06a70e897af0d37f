// What the pages may do with the clipboard outside a click: our page in the
// bridged windows writes (its copies first wait for the back end) but never
// reads; any other view does neither.

#include <gtest/gtest.h>

#include "clipboard_text.h"
#include "fakenet/fakenet.h"
#include "shell_harness.h"

namespace qx::testing {
namespace {

// Our page's copy as the page makes it: the click's gesture is gone once the
// bridge has answered. Gives what the write and a read after it came to.
std::string write_then_read(const std::string& text) {
  return "await window.webkit.messageHandlers.qxIpc.postMessage("
         "JSON.stringify({cmd: 'echo', args: {}}));"
         "const outcome = async (p) => { try { await p; return 'done'; }"
         " catch (e) { return e.name; } };"
         "return [await outcome(navigator.clipboard.writeText(" +
         nlohmann::json(text).dump() + ")), await outcome(navigator.clipboard.readText())];";
}

TEST(ClipboardAccess, OurPageInTheBridgedWindowsAloneWritesWithoutAClick) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  struct Case {
    const char* label;
    const char* url;
    bool writes;
  };
  // "other" shows our page under a label without the bridge.
  const Case cases[] = {{"main", nullptr, true},
                        {"recorder-hud", "index.html?window=recorder-hud", true},
                        {"other", "index.html?window=recorder-hud", false}};
  run_shell(handler, [&](gtk::GtkShell& shell) {
    for (const Case& c : cases) {
      if (c.url) {
        WindowSpec spec;
        spec.label = c.label;
        spec.url = c.url;
        spec.title = c.label;
        spec.decorations = false;
        ASSERT_TRUE(shell.open_window(spec).ok()) << c.label;
      }
      ASSERT_FALSE(
          wait_for(shell, c.label,
                   "location.protocol === 'quarrix:' && document.readyState === 'complete'")
              .is_null())
          << c.label;
      set_clipboard_text(shell, "before");
      const auto r = shell.call_in_page(c.label, write_then_read(c.label));
      ASSERT_TRUE(r.ok()) << c.label << ": " << r.message();
      // A read is refused everywhere: writing is all the bridged windows get.
      EXPECT_EQ(*r,
                nlohmann::json::array({c.writes ? "done" : "NotAllowedError", "NotAllowedError"}))
          << c.label;
      EXPECT_EQ(clipboard_text(shell).value_or(""), c.writes ? c.label : "before") << c.label;
    }
  });
}

TEST(ClipboardAccess, AnOutsidePageCannotWriteWithoutAClick) {
  QX_REQUIRE_DISPLAY();
  FakeHandler handler;
  fakenet::Server net;
  // Loopback is a secure origin, so the page has the clipboard interface.
  net.serve("*", "/outside",
            "<!doctype html><script>navigator.clipboard.writeText('outside')"
            ".then(() => { document.title = 'done'; }, e => { document.title = e.name; });"
            "</script>",
            "text/html");
  run_shell(handler, [&](gtk::GtkShell& shell) {
    set_clipboard_text(shell, "before");
    WindowSpec spec;
    spec.label = "outside";
    spec.url = "http://" + net.address() + "/outside";
    spec.external = true;
    ASSERT_TRUE(shell.open_window(spec).ok());
    EXPECT_EQ(wait_for(shell, "outside", "document.title"), nlohmann::json("NotAllowedError"));
    EXPECT_EQ(clipboard_text(shell).value_or(""), "before");
  });
}

}  // namespace
}  // namespace qx::testing
