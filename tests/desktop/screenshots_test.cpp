// Screenshots of the real launcher under the display: each row opens a view by
// script, saves build/screenshots/<name>.png and checks that the picture is a
// drawn page (size, share of non-background pixels, colours) showing its heading.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fakenet/fakenet.h"
#include "launcher_harness.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

struct Shot {
  const char* name;
  // JavaScript run in the page before the picture; may click and type.
  const char* open;
  // What must be on the page (its innerText) once `open` has run.
  const char* heading;
};

// Clicks the first element matching a selector, or the first one whose text starts so,
// and gives the page a moment to draw; waits (up to 20 s) for a selector to match.
constexpr const char* kHelpers =
    "const idle = () => new Promise(r => setTimeout(r, 300));"
    "const click = async (sel, text) => { const el = text === undefined ? "
    "document.querySelector(sel)"
    " : [...document.querySelectorAll(sel)].find(e => e.textContent.trim().startsWith(text));"
    " if (!el) throw new Error('no ' + sel + ' ' + (text ?? '')); el.click(); await idle(); };"
    "const wait = async (sel) => { for (let i = 0; i < 400 && !document.querySelector(sel); i++)"
    " await new Promise(r => setTimeout(r, 50));"
    " if (!document.querySelector(sel)) throw new Error('no ' + sel); };";

const Shot kShots[] = {
    {"shell", "", "Home"},
    {"account-menu", "await click('[data-testid=account-switcher]');", "Add an account"},
    {"downloads",
     // A Java download that trickles in stays active while the picture is taken.
     "window.webkit.messageHandlers.qxIpc.postMessage("
     "JSON.stringify({cmd:'system_install_java',args:{major:21}}));"
     "for (let i = 0; i < 200 && !document.querySelector('[data-testid=download-summary]'); i++)"
     "  await new Promise(r => setTimeout(r, 50));"
     "await click('[data-testid=download-summary]');",
     "1 active"},
    {"console", "await click('button[title=\"Toggle Game Console\"]');", "Game Console"},
    {"account-dialog",
     "await click('[data-testid=account-switcher]'); await click('[role=menuitem]', 'Add');",
     "Continue with Microsoft"},
    {"account-dialog-offline",
     "await click('[data-testid=account-switcher]'); await click('[role=menuitem]', 'Add');"
     "await click('[role=dialog] button', 'Continue with Offline');",
     "Offline Username"},
    {"optimize", "await click('[data-nav=performance]');", "Auto-install compatible mods"},
    {"accounts", "await click('[data-nav=accounts]');", "Continue with Microsoft"},
    // The screens below wait for their first answers before they draw.
    {"settings-advanced",
     "await click('[data-nav=settings]'); await wait('[data-section=debug]');"
     "await click('main button', 'Advanced Java');",
     "Download by SHA-256"},
    {"clear-data",
     "await click('[data-nav=settings]'); await wait('[data-section=debug]');"
     "await click('main button', 'Clear Data');"
     "document.querySelector('[data-confirm=clear]').scrollIntoView({block: 'center'});"
     "await idle();",
     "Confirm permanent reset?"},
    {"debug-center",
     "await click('[data-nav=settings]'); await wait('[data-section=debug] select option');"
     "await click('[data-section=debug] button', 'Preview');"
     "await wait('textarea[aria-label=\"Debug report\"]');"
     "if (!document.querySelector('textarea').value.includes('== Detected problems =='))"
     " throw new Error('no report in the box');"
     "document.querySelector('[data-section=debug]').scrollIntoView({block: 'start'});"
     "await idle();",
     "Copy full report"},
};

struct Picture {
  int width = 0, height = 0;
  double not_background = 0;  // share of pixels other than the window's #070B16
  std::size_t colours = 0;
};

Picture measure(const std::string& png) {
  Picture p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::set<std::uint32_t> colours;
    std::size_t other = 0;
    for (int y = 0; y < p.height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < p.width; ++x) {
        const std::uint32_t rgb = row[x] & 0xFFFFFFu;
        colours.insert(rgb);
        if (rgb != 0x070B16u) ++other;
      }
    }
    p.colours = colours.size();
    p.not_background = double(other) / (double(p.width) * p.height);
  }
  cairo_surface_destroy(s);
  return p;
}

class Screenshots : public ::testing::TestWithParam<Shot> {};

TEST_P(Screenshots, ShowsTheViewWithItsHeading) {
  QX_REQUIRE_DISPLAY();
  const Shot& shot = GetParam();
  TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
  ScopedEnv h("HOME", home.path().string());
  fakenet::Server net;
  net.serve("api.adoptium.net", "/v3/assets/latest/21/hotspot",
            R"([{"binary":{"package":{"link":"https://github.com/fake/jre.tar.gz","checksum":")" +
                std::string(64, '0') + R"("}}}])",
            "application/json");
  net.serve("github.com", "/fake/jre.tar.gz", std::string(std::size_t{512} * 1024, '\0'));
  net.script("github.com", "/fake/jre.tar.gz",
             {fakenet::fault::trickle(1024, fakenet::Millis(200))});
  ScopedEnv proxy("HTTPS_PROXY", net.proxy_url());
  ScopedEnv proxy_lower("https_proxy", net.proxy_url());
  ScopedEnv ca("SSL_CERT_FILE", net.ca_path().string());

  const std::filesystem::path dir = std::filesystem::path(QX_BUILD_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  const std::string png = (dir / (std::string(shot.name) + ".png")).string();

  int status = run_launcher([&](gtk::GtkShell& shell) {
    ASSERT_FALSE(wait_for(shell, "main",
                          "document.querySelector('[data-testid=title-bar]') && "
                          "!document.querySelector('[data-testid=splash]')")
                     .is_null());
    auto opened = shell.call_in_page(
        "main", std::string(kHelpers) + shot.open + " await idle(); return true;");
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto text = wait_for(shell, "main",
                         std::string("document.body.innerText.includes(") +
                             nlohmann::json(shot.heading).dump() + ") && document.body.innerText");
    ASSERT_TRUE(text.is_string()) << shot.heading << " is not on the page";
    // Menus and dialogs fade in: the picture waits for every animation that ends.
    auto settled = shell.call_in_page(
        "main",
        "await Promise.all(document.getAnimations()"
        ".filter(a => a.effect && a.effect.getComputedTiming().iterations !== Infinity)"
        ".map(a => a.finished.catch(() => null))); return true;");
    ASSERT_TRUE(settled.ok()) << settled.message();
    ASSERT_TRUE(shell.snapshot_png("main", png).ok());
  });
  EXPECT_EQ(status, 0);

  const Picture p = measure(png);
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 800);
  EXPECT_GE(p.not_background, 0.15) << png;
  EXPECT_GE(p.colours, 32u) << png;
}

INSTANTIATE_TEST_SUITE_P(Page, Screenshots, ::testing::ValuesIn(kShots),
                         [](const ::testing::TestParamInfo<Shot>& param) {
                           std::string n = param.param.name;
                           for (auto& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace qx::testing
