// The page's own images behind a proxy with its own certificate authority
// (HTTPS_PROXY and SSL_CERT_FILE naming the fake internet, as a player behind
// such a proxy sets them): in the real window, the 3D preview draws the skin
// from the skin service and the catalogue's cards show their icons, also when
// the proxy takes long to open its tunnels: the page paints at once, and its
// images come once their hosts are allowed.

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "fakenet/fakenet.h"
#include "fakenet/modrinth.h"
#include "launcher_harness.h"
#include "page_picture.h"
#include "page_script.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

namespace qx::testing {
namespace {

cairo_status_t append_png(void* out, const unsigned char* data, unsigned int size) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), size);
  return CAIRO_STATUS_SUCCESS;
}

// A blue square; with `band`, a 64x64 skin whose yellow band the picture shows
// once the preview has drawn it.
std::string png_image(int size, bool band) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0x3B / 255.0, 0x82 / 255.0, 0xF6 / 255.0);
  cairo_paint(cr);
  if (band) {
    cairo_set_source_rgb(cr, 0xFA / 255.0, 0xCC / 255.0, 0x14 / 255.0);
    cairo_rectangle(cr, 0, 16, size, 16);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  return png;
}

// The image services answer any origin, as the real ones do: the preview
// reads the skin's pixels into WebGL.
fakenet::Handler image_route(std::string png) {
  auto body = std::make_shared<const std::string>(std::move(png));
  return [body](const fakenet::Request&) {
    fakenet::Reply reply = fakenet::Reply::bytes(body, "image/png");
    reply.headers.set("Access-Control-Allow-Origin", "*");
    return reply;
  };
}

// The fake internet with the skin service, the head service and a catalogue
// of three mods with icons, reached through its proxy with its own authority.
struct ImageServices {
  fakenet::Server net;
  fakenet::FakeModrinth catalogue;
  ScopedEnv proxy{"HTTPS_PROXY", net.proxy_url()};
  ScopedEnv proxy_lower{"https_proxy", net.proxy_url()};
  ScopedEnv ca{"SSL_CERT_FILE", net.ca_path().string()};

  ImageServices() {
    net.route("mc-heads.net", "/skin/*", image_route(png_image(64, true)));
    net.route("mc-heads.net", "/avatar/*", image_route(png_image(16, false)));
    net.route("cdn.modrinth.com", "/data/*", image_route(png_image(32, false)));
    for (const char* slug : {"zoomify", "appleskin", "freelook"}) {
      catalogue.add_project(
          {{"project_id", std::string("ICON-") + slug},
           {"slug", slug},
           {"title", slug},
           {"project_type", "mod"},
           {"description", "a mod with an icon"},
           {"categories", {"fabric"}},
           {"versions", {"1.21.11"}},
           {"downloads", 1000},
           {"author", "pixel"},
           {"icon_url", std::string("https://cdn.modrinth.com/data/ICON-") + slug + "/icon.png"}});
    }
    catalogue.install(net);
  }

  std::set<std::string> paths_asked(std::string_view host) const {
    std::set<std::string> paths;
    for (const auto& r : net.requests())
      if (r.host == host) paths.insert(r.path);
    return paths;
  }

  // A request reaches the fake internet only through a TLS handshake the view accepted.
  void expect_images_asked() const {
    EXPECT_EQ(paths_asked("mc-heads.net").count("/skin/Builder_7"), 1u);
    EXPECT_EQ(
        paths_asked("cdn.modrinth.com"),
        (std::set<std::string>{"/data/ICON-appleskin/icon.png", "/data/ICON-freelook/icon.png",
                               "/data/ICON-zoomify/icon.png"}));
  }
};

// A launcher of its own, with fresh data and home folders.
struct FreshHome {
  TempDir home;
  ScopedEnv xdg{"XDG_DATA_HOME", (home / "data").string()};
  ScopedEnv h{"HOME", home.path().string()};
  TempDir shots;
  std::string png = (shots / "home.png").string();
};

constexpr const char* kPageUp =
    "document.querySelector('[data-testid=title-bar]') && "
    "!document.querySelector('[data-testid=splash]')";

constexpr const char* kFirstPaint =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "return performance.getEntriesByName('first-contentful-paint').length === 1;";

constexpr const char* kIconsShown =
    "(() => { const cards = document.querySelectorAll('[data-result]');"
    " const shown = [...document.querySelectorAll('[data-result] img')]"
    "   .filter(i => i.complete && i.naturalWidth === 32);"
    " return cards.length === 3 && shown.length === 3 && shown.length; })()";

constexpr const char* kIconsFailed =
    "document.querySelectorAll('[data-result]').length === 3 && "
    "document.querySelectorAll('[data-result] [data-icon-placeholder]').length === 3";

constexpr const char* kHeadFailed =
    "document.querySelector('[data-testid=account-switcher] img')?.src.startsWith('data:')";

constexpr const char* kHeadShown =
    "(() => { const i = document.querySelector('[data-testid=account-switcher] img');"
    " return !!i && i.src.startsWith('https://mc-heads.net/avatar/Builder_7/') && i.complete &&"
    " i.naturalWidth === 16; })()";

// An account without a skin of its own: the preview asks the skin service by name.
void sign_in(gtk::GtkShell& shell) {
  auto shown = shell.call_in_page(
      "main", std::string(kHelpers) +
                  "await signInOffline('Builder_7'); await wait('[data-skin-preview=live]');"
                  "return true;");
  ASSERT_TRUE(shown.ok()) << shown.message();
}

// The yellow pixels of the test skin in a picture of the window, pictures a
// frame apart until the preview shows the skin.
std::size_t skin_shown(gtk::GtkShell& shell, const std::string& png) {
  std::size_t yellow = 0;
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  do {
    if (!shell.call_in_page("main", kNextFrame).ok() || !shell.snapshot_png("main", png).ok())
      return 0;
    yellow = measure(png).skin_yellow;
  } while (yellow < 400 && std::chrono::steady_clock::now() < end);
  return yellow;
}

void browse_catalogue(gtk::GtkShell& shell) {
  auto search = shell.call_in_page(
      "main", std::string(kHelpers) +
                  "await click('[data-nav=play]'); await click('[data-profile=prof-pvp]');"
                  "await click('[data-nav=mods]'); await click('button', 'Browse Modrinth');"
                  "await wait('[data-result]'); return true;");
  ASSERT_TRUE(search.ok()) << search.message();
}

// 3, or what the page shows in their place.
nlohmann::json icons_shown(gtk::GtkShell& shell) {
  nlohmann::json icons = wait_for(shell, "main", kIconsShown, kWaitLimit);
  if (!icons.is_null()) return icons;
  return shell
      .call_in_page("main",
                    "return document.querySelectorAll('[data-result]').length + ' cards, ' + "
                    "document.querySelectorAll('[data-result] img').length + ' icons shown';")
      .value_or("the page did not answer");
}

nlohmann::json hosts_heard(gtk::GtkShell& shell) {
  return shell.call_in_page("main", "return window.allowedHosts;").value_or(nlohmann::json());
}

TEST(PageImages, TheSkinAndTheCatalogueIconsLoadThroughAProxyWithItsOwnAuthority) {
  QX_REQUIRE_DISPLAY();
  FreshHome home;
  ImageServices services;
  std::size_t skin_yellow = 0;
  nlohmann::json icons;
  const int status = run_launcher([&](gtk::GtkShell& shell) {
    ASSERT_FALSE(wait_for(shell, "main", kPageUp, kWaitLimit).is_null());
    sign_in(shell);
    skin_yellow = skin_shown(shell, home.png);
    browse_catalogue(shell);
    icons = icons_shown(shell);
  });
  EXPECT_EQ(status, 0);
  EXPECT_GE(skin_yellow, 400u) << "the preview shows no skin from the skin service: " << home.png;
  EXPECT_EQ(icons, 3) << "the catalogue's icons: " << icons;
  services.expect_images_asked();
}

// The proxy opens no tunnel before the page has painted, and each only 10 s
// after it was asked for: the page paints, then hears of the hosts allowed.
TEST(PageImages, ThePagePaintsBeforeASlowProxyOpensItsTunnelsAndItsImagesComeLater) {
  QX_REQUIRE_DISPLAY();
  FreshHome home;
  ImageServices services;
  services.net.delay_connects(std::chrono::seconds(10));
  services.net.hold_connects();
  nlohmann::json painted;
  std::size_t tunnels_before_the_paint = 0;
  std::size_t skin_yellow = 0;
  nlohmann::json icons;
  nlohmann::json heard;
  const int status = run_launcher([&](gtk::GtkShell& shell) {
    ASSERT_FALSE(wait_for(shell, "main", kPageUp, kWaitLimit).is_null());
    painted = shell.call_in_page("main", kFirstPaint).value_or(nlohmann::json());
    tunnels_before_the_paint = services.net.connects_answered();
    ASSERT_TRUE(shell.call_in_page("main", kHearAllowances).ok());
    services.net.release_connects();
    sign_in(shell);
    skin_yellow = skin_shown(shell, home.png);
    browse_catalogue(shell);
    icons = icons_shown(shell);
    heard = hosts_heard(shell);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(painted, true);
  EXPECT_EQ(tunnels_before_the_paint, 0u);
  EXPECT_GE(skin_yellow, 400u) << "the preview shows no skin from the skin service: " << home.png;
  EXPECT_EQ(icons, 3) << "the catalogue's icons: " << icons;
  // Both image hosts were allowed after the page had painted and listened.
  ASSERT_TRUE(heard.is_array()) << heard;
  std::set<std::string> allowed;
  for (const auto& host : heard) allowed.insert(host.get<std::string>());
  EXPECT_TRUE(allowed.count("mc-heads.net") && allowed.count("cdn.modrinth.com")) << heard;
  services.expect_images_asked();
}

// The hosts' checks get through only after the page's images from them have
// failed: each image loads again once its host is allowed.
TEST(PageImages, ImagesThatFailedBeforeTheirHostWasAllowedLoadOnceItIs) {
  QX_REQUIRE_DISPLAY();
  FreshHome home;
  ImageServices services;
  services.net.hold_connects();  // the checks, asked for at start
  nlohmann::json head_failed, icons_failed, head_after;
  std::size_t skin_before = 0, skin_after = 0;
  nlohmann::json icons;
  nlohmann::json heard_before, heard;
  const int status = run_launcher([&](gtk::GtkShell& shell) {
    ASSERT_FALSE(wait_for(shell, "main", kPageUp, kWaitLimit).is_null());
    ASSERT_TRUE(shell.call_in_page("main", kHearAllowances).ok());
    services.net.stop_holding_connects();
    // The skin and the head: refused while their host is not allowed.
    sign_in(shell);
    head_failed = wait_for(shell, "main", kHeadFailed, kWaitLimit);
    ASSERT_TRUE(shell.call_in_page("main", kNextFrame).ok());
    ASSERT_TRUE(shell.snapshot_png("main", home.png).ok());
    skin_before = measure(home.png).skin_yellow;
    heard_before = hosts_heard(shell);
    services.net.release_connects("mc-heads.net");
    skin_after = skin_shown(shell, home.png);
    head_after = wait_for(shell, "main", kHeadShown, kWaitLimit);
    // The icons: the same while theirs is not.
    browse_catalogue(shell);
    icons_failed = wait_for(shell, "main", kIconsFailed, kWaitLimit);
    services.net.release_connects();
    icons = icons_shown(shell);
    heard = hosts_heard(shell);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(head_failed, true);
  EXPECT_LT(skin_before, 400u);
  EXPECT_EQ(heard_before, nlohmann::json::array());
  EXPECT_GE(skin_after, 400u) << "the preview shows no skin from the skin service: " << home.png;
  EXPECT_EQ(head_after, true);
  EXPECT_EQ(icons_failed, true);
  EXPECT_EQ(icons, 3) << "the catalogue's icons: " << icons;
  ASSERT_TRUE(heard.is_array()) << heard;
  // mc-heads.net first, then (among the rest) cdn.modrinth.com.
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), "mc-heads.net") << heard;
  EXPECT_NE(std::find(heard.begin(), heard.end(), "cdn.modrinth.com"), heard.end()) << heard;
  services.expect_images_asked();
}

}  // namespace
}  // namespace qx::testing
