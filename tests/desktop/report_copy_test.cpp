// The Debug Center's " Copy full report" in the real launcher, pressed with the
// display's pointer as a player does: the first press fetches the report and
// copies it, although the click's gesture is gone once the report has come.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "launcher_harness.h"
#include "page_script.h"
#include "shell/gtk/clipboard_text.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

// Raises the window showing our page and gives where a point of its view lies
// on the screen, so that the pointer pressed there lands on the page.
std::optional<std::pair<int, int>> on_screen(gtk::GtkShell& shell, double x, double y) {
  std::promise<std::optional<std::pair<int, int>>> answer;
  shell.post([&] {
    std::optional<std::pair<int, int>> at;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
      const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
      if (!uri || std::string_view(uri) != "quarrix://app/index.html") continue;
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(l->data));
      gdk_window_raise(window);
      gdk_display_sync(gdk_window_get_display(window));  // raised before the press comes
      int left = 0, top = 0;
      gdk_window_get_origin(window, &left, &top);
      GtkAllocation view;
      gtk_widget_get_allocation(child, &view);
      at = {left + view.x + static_cast<int>(std::lround(x)),
            top + view.y + static_cast<int>(std::lround(y))};
    }
    g_list_free(toplevels);
    answer.set_value(at);
  });
  return answer.get_future().get();
}

TEST(ReportCopy, FirstPressCopiesTheReportItFetches) {
  QX_REQUIRE_DISPLAY();
  OfflineHome offline;

  const int status = run_launcher([&](gtk::GtkShell& shell) {
    ASSERT_TRUE(page_started(shell));
    // The player chooses another profile than the one chosen for them: no report
    // is held, so the press fetches it first.
    const auto chosen = shell.call_in_page(
        "main", std::string(kHelpers) +
                    "await click('[data-nav=settings]');"
                    "await wait('[data-section=debug] select option');"
                    "const select = document.querySelector('[data-section=debug] select');"
                    "const other = [...select.options].find(o => o.value !== select.value);"
                    "if (other) {"
                    " Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')"
                    "  .set.call(select, other.value);"
                    " select.dispatchEvent(new Event('change', {bubbles: true})); await idle(); }"
                    "if (document.querySelector('textarea')) throw new Error('a report is held');"
                    "return select.value;");
    ASSERT_TRUE(chosen.ok()) << chosen.message();
    ASSERT_NE(*chosen, "");
    const auto centre = shell.call_in_page(
        "main",
        "const button = [...document.querySelectorAll('[data-section=debug] button')]"
        " .find(b => b.textContent.trim() === 'Copy full report');"
        "button.scrollIntoView({block: 'center'});"
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
        "const box = button.getBoundingClientRect();"
        "const x = box.left + box.width / 2, y = box.top + box.height / 2;"
        "return document.elementFromPoint(x, y)?.closest('button') === button ? [x, y] : null;");
    ASSERT_TRUE(centre.ok()) << centre.message();
    ASSERT_TRUE(centre->is_array()) << "the button is covered or missing";

    set_clipboard_text(shell, "stale");
    const auto at = on_screen(shell, (*centre)[0].get<double>(), (*centre)[1].get<double>());
    ASSERT_TRUE(at) << "no window shows the page";
    const std::string press = "xdotool mousemove --sync " + std::to_string(at->first) + " " +
                              std::to_string(at->second) + " click 1";
    ASSERT_EQ(std::system(press.c_str()), 0) << press;

    const auto toast =
        wait_for(shell, "main",
                 "[...document.querySelectorAll('[role=status]')].map(t => t.textContent)"
                 " .find(t => /Debug report copied|Copy blocked/.test(t))");
    ASSERT_TRUE(toast.is_string()) << "the press was not taken";
    EXPECT_NE(toast.get<std::string>().find("Debug report copied"), std::string::npos) << toast;
    const auto report = wait_for(
        shell, "main", "document.querySelector('textarea[aria-label=\"Debug report\"]')?.value");
    ASSERT_TRUE(report.is_string()) << "no report was fetched";
    EXPECT_NE(report.get<std::string>().find("== Detected problems =="), std::string::npos);
    EXPECT_EQ(clipboard_text(shell).value_or(""), report.get<std::string>());
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qx::testing
