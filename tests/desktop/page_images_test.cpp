// The page's own images behind a proxy with its own certificate authority
// (HTTPS_PROXY and SSL_CERT_FILE naming the fake internet, as a player behind
// such a proxy sets them): in the real window, the 3D preview draws the skin
// from the skin service and the catalogue's cards show their icons.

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

std::set<std::string> paths_asked(const fakenet::Server& net, std::string_view host) {
  std::set<std::string> paths;
  for (const auto& r : net.requests())
    if (r.host == host) paths.insert(r.path);
  return paths;
}

constexpr const char* kIconsShown =
    "(() => { const cards = document.querySelectorAll('[data-result]');"
    " const shown = [...document.querySelectorAll('[data-result] img')]"
    "   .filter(i => i.complete && i.naturalWidth === 32);"
    " return cards.length === 3 && shown.length === 3 && shown.length; })()";

TEST(PageImages, TheSkinAndTheCatalogueIconsLoadThroughAProxyWithItsOwnAuthority) {
  QX_REQUIRE_DISPLAY();
  TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", (home / "data").string());
  ScopedEnv h("HOME", home.path().string());
  fakenet::Server net;
  net.route("mc-heads.net", "/skin/*", image_route(png_image(64, true)));
  net.route("mc-heads.net", "/avatar/*", image_route(png_image(16, false)));
  net.route("cdn.modrinth.com", "/data/*", image_route(png_image(32, false)));
  fakenet::FakeModrinth catalogue;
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
  ScopedEnv proxy("HTTPS_PROXY", net.proxy_url());
  ScopedEnv proxy_lower("https_proxy", net.proxy_url());
  ScopedEnv ca("SSL_CERT_FILE", net.ca_path().string());

  TempDir shots;
  const std::string png = (shots / "home.png").string();
  std::size_t skin_yellow = 0;
  nlohmann::json icons;
  const int status = run_launcher([&](gtk::GtkShell& shell) {
    ASSERT_FALSE(wait_for(shell, "main",
                          "document.querySelector('[data-testid=title-bar]') && "
                          "!document.querySelector('[data-testid=splash]')")
                     .is_null());
    // An account without a skin of its own: the preview asks the skin service by name.
    auto home_shown = shell.call_in_page(
        "main", std::string(kHelpers) +
                    "await signInOffline('Builder_7'); await wait('[data-skin-preview=live]');"
                    "return true;");
    ASSERT_TRUE(home_shown.ok()) << home_shown.message();
    // The preview draws the skin once it has loaded: pictures a frame apart until it shows.
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    do {
      ASSERT_TRUE(shell.call_in_page("main", kNextFrame).ok());
      ASSERT_TRUE(shell.snapshot_png("main", png).ok());
      skin_yellow = measure(png).skin_yellow;
    } while (skin_yellow < 400 && std::chrono::steady_clock::now() < end);

    auto search = shell.call_in_page(
        "main", std::string(kHelpers) +
                    "await click('[data-nav=play]'); await click('[data-profile=prof-pvp]');"
                    "await click('[data-nav=mods]'); await click('button', 'Browse Modrinth');"
                    "await wait('[data-result]'); return true;");
    ASSERT_TRUE(search.ok()) << search.message();
    icons = wait_for(shell, "main", kIconsShown, kWaitLimit);
    if (icons.is_null()) {
      icons = shell
                  .call_in_page("main",
                                "return document.querySelectorAll('[data-result]').length + "
                                "' cards, ' + document.querySelectorAll('[data-result] img').length"
                                " + ' icons shown';")
                  .value_or("the page did not answer");
    }
  });
  EXPECT_EQ(status, 0);

  EXPECT_GE(skin_yellow, 400u) << "the preview shows no skin from the skin service: " << png;
  EXPECT_EQ(icons, 3) << "the catalogue's icons: " << icons;
  // A request reaches the fake internet only through a TLS handshake the view accepted.
  EXPECT_EQ(paths_asked(net, "mc-heads.net").count("/skin/Builder_7"), 1u);
  EXPECT_EQ(paths_asked(net, "cdn.modrinth.com"),
            (std::set<std::string>{"/data/ICON-appleskin/icon.png", "/data/ICON-freelook/icon.png",
                                   "/data/ICON-zoomify/icon.png"}));
}

}  // namespace
}  // namespace qx::testing
