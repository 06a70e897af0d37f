// Screenshots of the real launcher under the display: each row opens a view by
// script, saves build/screenshots/<name>.png and checks that the picture is a
// drawn page (size, share of non-background pixels, colours) showing its heading.

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fakenet/fakenet.h"
#include "fakenet/modrinth.h"
#include "launcher_harness.h"
#include "page_picture.h"
#include "page_script.h"
#include "support/temp_dir.h"

namespace qx::testing {
namespace {

struct Shot {
  const char* name;
  // JavaScript run in the page before the picture; may click and type.
  const char* open;
  // What must be on the page (its innerText) once `open` has run.
  const char* heading;
  // Pixels of the skin's yellow band the picture must hold: the 3D preview drew.
  std::size_t skin_pixels = 0;
  // Files put in the default profile's mods folder before the launcher starts.
  std::array<const char*, 2> mods{};
};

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
    // A version install counts steps, not bytes: its row shows a percent and no
    // byte line.
    {"version-download",
     "window.webkit.messageHandlers.qxIpc.postMessage("
     "JSON.stringify({cmd:'versions_download',args:{mcVersion:'1.21.11',modLoader:'fabric'}}));"
     "for (let i = 0; i < 400 && !/[1-9]\\d*%/.test(document.querySelector("
     "'[data-download-id^=mc-version-]')?.textContent ?? ''); i++) {"
     "  await new Promise(r => setTimeout(r, 50));"
     "  if (document.querySelector('[data-testid=download-summary]')"
     "      && !document.querySelector('[data-testid=download-popover]'))"
     "    await click('[data-testid=download-summary]'); }",
     "Minecraft 1.21.11 (fabric)"},
    {"console", "await click('button[title=\"Toggle Game Console\"]');", "Game Console"},
    {"profiles", "await click('[data-nav=play]');", "Play & Profiles"},
    {"versions",
     "await click('[data-nav=versions]');"
     "await wait('[data-version]');",
     "Version Manager"},
    // The seeded 1.21.11 profile with the launcher's own mods restored from the fake catalogue.
    {"mods-installed",
     "await click('[data-nav=play]'); await click('[data-profile=prof-pvp]');"
     "await click('[data-nav=mods]'); await click('button', 'Restore Quarrix Mods');"
     "await wait('[data-installed]');",
     "Mods & Content"},
    {"mods-search",
     "await click('[data-nav=play]'); await click('[data-profile=prof-pvp]');"
     "await click('[data-nav=mods]'); await click('button', 'Browse Modrinth');"
     "await wait('[data-result]');",
     "Mods & Content"},
    {"modpacks", "await click('[data-nav=mods]'); await click('[data-tab=modpack]');",
     "Modrinth Modpack Installer (.mrpack)"},
    {"hud-studio", "await click('[data-nav=hud]');", "PvP HUD Studio"},
    {"recorder-popover",
     "document.querySelector('[data-testid=recorder-button]').dispatchEvent("
     "new MouseEvent('contextmenu', {bubbles: true, cancelable: true})); await idle();",
     "Screen Recorder Settings"},
    // Without a screen-cast portal the engine has nothing to capture: one sentence, no picker.
    {"recorder-unavailable", "await click('[data-testid=recorder-button]');",
     "the desktop offers the launcher no screen capture."},
    {"account-dialog",
     "await click('[data-testid=account-switcher]'); await click('[role=menuitem]', 'Add');",
     "Continue with Microsoft"},
    {"account-dialog-offline",
     "await click('[data-testid=account-switcher]'); await click('[role=menuitem]', 'Add');"
     "await click('[role=dialog] button', 'Continue with Offline');",
     "Offline Username"},
    // Home draws the player in 3D once an account exists; the picture waits for the
    // preview's canvas to hold a drawn frame.
    {"home",
     "const skin = document.createElement('canvas'); skin.width = skin.height = 64;"
     "const g = skin.getContext('2d'); g.fillStyle = '#3B82F6'; g.fillRect(0, 0, 64, 64);"
     "g.fillStyle = '#FACC14'; g.fillRect(0, 16, 64, 16);"
     "localStorage.setItem('quarrix_custom_skins_v1',"
     "  JSON.stringify({builder_7: skin.toDataURL('image/png')}));"
     "await signInOffline('Builder_7');"
     "for (let i = 0; i < 200 && !document.querySelector('[data-skin-preview=live]'); i++) await "
     "idle();",
     "Builder_7", 400},
    {"home-paused", "window.dispatchEvent(new Event('blur'));", "3D preview paused while in-game"},
    // The engine refuses WebGL to the next preview: Home shows the player's head.
    {"home-no-webgl",
     "const realContext = HTMLCanvasElement.prototype.getContext;"
     "HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {"
     "  return /webgl/.test(kind) ? null : realContext.call(this, kind, ...rest); };"
     "await click('[data-nav=performance]'); await click('[data-nav=home]');"
     "await wait('[data-skin-preview=unavailable]');",
     "3D preview unavailable"},
    {"updates-dialog", "await click('button[title=\"Check for updates and view changelogs\"]');",
     "Quarrix Client Updates"},
    // With an account and the default profile, Play fails on the missing game files
    // and the report dialog opens.
    {"error-report",
     "await signInOffline('Builder_7');"
     "await click('[data-testid=launch-button]');"
     "for (let i = 0; i < 400 && !document.querySelector('#error-report-title'); i++) await "
     "idle();",
     "Launch / Runtime Error"},
    // OptiFine beside Sodium on the default Fabric profile: Play asks first.
    {"preflight",
     "await signInOffline('Builder_7');"
     "await click('[data-testid=launch-button]');"
     "await wait('#preflight-title');",
     "Continue without OptiFine",
     0,
     {"OptiFine_1.21.11_HD_U_J1.jar", "sodium-fabric-0.6.13.jar"}},
    {"optimize", "await click('[data-nav=performance]');", "Auto-install compatible mods"},
    {"accounts", "await click('[data-nav=accounts]');", "Continue with Microsoft"},
    // The screens below wait for their first answers before they draw.
    {"settings-switches", "await click('[data-nav=settings]'); await wait('[data-section=debug]');",
     "Allow Local Offline Accounts"},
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

// "Freelook Plus" -> "freelook-plus".
std::string text_slug(std::string_view name) {
  std::string out;
  for (const char c : name)
    out += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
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
  // The catalogue and the version manifest of the screens that list them.
  fakenet::FakeModrinth catalogue;
  catalogue.add_pack_projects("1.21.11");
  for (const char* name : {"Zoomify", "AppleSkin", "Freelook Plus", "Shulker Preview"}) {
    std::string slug = text_slug(name);
    catalogue.add_project({{"project_id", "SHOT-" + slug},
                           {"slug", slug},
                           {"title", name},
                           {"project_type", "mod"},
                           {"description", std::string(name) + " for the launcher's pictures"},
                           {"categories", {"fabric"}},
                           {"versions", {"1.21.11"}},
                           {"downloads", 125000},
                           {"author", "pixel"}});
  }
  catalogue.install(net);
  fakenet::serve_game_manifest(
      net, fakenet::game_manifest(
               {{"26.3", "release"}, {"1.21.11", "release"}, {"1.21.10", "release"}}));
  // The version install's file trickles in, so that the install is still under
  // way when its picture is taken.
  if (std::string_view(shot.name) == "version-download") {
    const std::string version_json = "/v1/packages/0/1.21.11.json";
    net.serve("piston-meta.mojang.com", version_json, std::string(std::size_t{64} * 1024, ' '));
    net.script("piston-meta.mojang.com", version_json,
               {fakenet::fault::trickle(1024, fakenet::Millis(200))});
  }
  ScopedEnv proxy("HTTPS_PROXY", net.proxy_url());
  ScopedEnv proxy_lower("https_proxy", net.proxy_url());
  ScopedEnv ca("SSL_CERT_FILE", net.ca_path().string());

  for (const char* jar : shot.mods) {
    if (jar == nullptr) continue;
    const auto mods = home / "data" / ".quarrix-client" / "profiles" / "pvp" / "mods";
    std::filesystem::create_directories(mods);
    std::ofstream(mods / jar) << "jar";
  }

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
    // The 3D preview draws the player once the skin has loaded, later on a busy
    // machine: the picture is taken again, a frame later, until the skin shows.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shot.skin_pixels > 0 && measure(png).skin_yellow < shot.skin_pixels &&
           std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(shell.call_in_page("main", kNextFrame).ok());
      ASSERT_TRUE(shell.snapshot_png("main", png).ok());
    }
  });
  EXPECT_EQ(status, 0);

  const Picture p = measure(png);
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 800);
  EXPECT_GE(p.not_background, 0.15) << png;
  EXPECT_GE(p.colours, 32u) << png;
  EXPECT_GE(p.skin_yellow, shot.skin_pixels) << png;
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
