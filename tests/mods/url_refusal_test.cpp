// Hostile URLs at the catalogue's seams: a file URL, a redirect's Location and
// a modpack's downloads[] that name a trusted host to one parser and another
// host to the fetcher; an answer naming two Locations; catalogue answers
// redirected off the catalogue's host.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fakenet/modrinth.h"
#include "modpack_fixture.h"
#include "modrinth_fixture.h"
#include "mods/install.h"
#include "mods/modpack.h"
#include "mods/search.h"
#include "platform/digest.h"
#include "support/temp_dir.h"

namespace qx::mods {
namespace {

using nlohmann::json;
namespace fault = fakenet::fault;
namespace stdfs = std::filesystem;

constexpr char kEvil[] = "evil.example.net";
// Read as user "cdn.modrinth.com\" at host evil.example.net by the fetcher.
constexpr char kSlashAt[] = "https://cdn.modrinth.com\\@evil.example.net";

class UrlRefusalNet : public testing::ModrinthNetTest {
 protected:
  UrlRefusalNet() {
    // The foreign host hands out whatever is asked of it, with the right bytes.
    net_.route(kEvil, "/*", [this](const fakenet::Request& r) {
      return fakenet::Reply::text(200, catalogue_.file_bytes("https://cdn.modrinth.com" + r.path));
    });
    profile_.id = "p1";
    profile_.mcVersion = "1.21.11";
    profile_.modLoader = "fabric";
    profile_.gameDir = (dir_.path() / "game").string();
    install_options_.game_versions = std::vector<std::string>{"1.21.11"};
    install_options_.log = [](std::string_view) {};
    pack_options_.temp_dir = dir_.path() / "tmp";
    stdfs::create_directories(pack_options_.temp_dir);
  }

  std::size_t requests_to(const std::string& host) const {
    std::size_t n = 0;
    for (const auto& r : net_.requests()) n += r.host == host;
    return n;
  }

  qx::testing::TempDir dir_;
  db::ProfileRecord profile_;
  InstallOptions install_options_;
  ModpackOptions pack_options_;
};

TEST_F(UrlRefusalNet, ACatalogueFileFromAnotherHostIsNeverInstalled) {
  catalogue_.add_project({{"project_id", "PPPP"}, {"slug", "p"}, {"project_type", "shader"}});
  const std::string bytes = "p bytes";
  const std::string url = catalogue_.serve_file("/data/p/p.zip", bytes);
  net_.route("cdn.modrinth.com", "/data/p/to-evil", [](const fakenet::Request&) {
    return fakenet::Reply::redirect(std::string(kSlashAt) + "/data/p/p.zip");
  });
  net_.route("cdn.modrinth.com", "/data/p/two", [url](const fakenet::Request&) {
    return fakenet::Reply::redirects({"https://evil.example.net/data/p/p.zip", url});
  });
  // The file's own host, but not over HTTPS on its default port.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"/data/p/to-http", "http://cdn.modrinth.com/data/p/p.zip"},
           {"/data/p/to-port", "https://cdn.modrinth.com:8443/data/p/p.zip"},
           {"/data/p/to-file", "file:///data/p/p.zip"},
           {"/data/p/to-evil-port", "https://evil.example.net:8443/data/p/p.zip"}})
    net_.route("cdn.modrinth.com", from,
               [to = to](const fakenet::Request&) { return fakenet::Reply::redirect(to); });
  const struct {
    std::string url;
    std::string skipped;
  } cases[] = {
      {std::string(kSlashAt) + "/data/p/p.zip",
       "Blocked download of 'p.zip' from untrusted host evil.example.net"},
      {"https://cdn.modrinth.com/data/p/to-evil",
       "Blocked download of 'p.zip' redirected to untrusted host evil.example.net"},
      {"https://cdn.modrinth.com/data/p/two",
       "Failed to download 'p.zip': Refused a redirect from cdn.modrinth.com: the answer names "
       "more than one Location."},
      {"https://cdn.modrinth.com:8443/data/p/p.zip",
       "Blocked download of 'p.zip' from port 8443 of cdn.modrinth.com"},
      // A catalogue file's address writes no port, not even the default one.
      {"https://cdn.modrinth.com:443/data/p/p.zip",
       "Blocked download of 'p.zip' from port 443 of cdn.modrinth.com"},
      {"https://cdn.modrinth.com/data/p/to-http",
       "Blocked download of 'p.zip' redirected to plain HTTP at cdn.modrinth.com"},
      {"https://cdn.modrinth.com/data/p/to-port",
       "Blocked download of 'p.zip' redirected to port 8443 of cdn.modrinth.com"},
      {"https://cdn.modrinth.com/data/p/to-file",
       "Blocked download of 'p.zip' redirected to a file: address"},
      // An untrusted host is named for itself, whatever its port.
      {"https://evil.example.net:8443/data/p/p.zip",
       "Blocked download of 'p.zip' from untrusted host evil.example.net"},
      {"https://cdn.modrinth.com/data/p/to-evil-port",
       "Blocked download of 'p.zip' redirected to untrusted host evil.example.net"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ++n;
    catalogue_.add_version(
        {{"id", "v" + std::to_string(n)},
         {"project_id", "PPPP"},
         {"version_type", "release"},
         {"game_versions", {"1.21.11"}},
         {"date_published", "2025-01-" + std::to_string(10 + n)},
         {"files",
          {{{"filename", "p.zip"}, {"url", c.url}, {"hashes", {{"sha1", sha1_hex(bytes)}}}}}}});
    auto report = install_modrinth_project(engine_, profile_, "p", "shader", install_options_);
    ASSERT_TRUE(report) << report.message();
    EXPECT_EQ(report->installed, std::vector<std::string>{});
    EXPECT_EQ(report->skipped, std::vector<std::string>{c.skipped});
    EXPECT_FALSE(stdfs::exists(stdfs::path(profile_.gameDir) / "shaderpacks" / "p.zip"));
  }
  EXPECT_EQ(requests_to(kEvil), 0u);
  const auto asked = targets("cdn.modrinth.com");
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/data/p/p.zip"), 0);
}

TEST_F(UrlRefusalNet, AModpackTakesNoFileFromAnotherHost) {
  testing::MrpackSpec spec;
  spec.index = {{"name", "Pack"}, {"dependencies", {{"minecraft", "1.21.11"}}}};
  json hidden = testing::pack_file(catalogue_, "mods/a.jar", "a jar");
  hidden["downloads"] = {std::string(kSlashAt) + "/data/packfiles/mods/a.jar"};
  // A trusted host with a port written, the default one too, is passed over
  // for the next address of the list; that address does not serve the file.
  json ported = testing::pack_file(catalogue_, "mods/d.jar", "d jar");
  ported["downloads"] = {"https://cdn.modrinth.com:443/data/packfiles/mods/not-d.jar",
                         ported["downloads"][0]};
  spec.index["files"] = {hidden, testing::pack_file(catalogue_, "mods/b.jar", "b jar"), ported};
  testing::publish_pack(catalogue_, "hidden-host", testing::build_mrpack(spec));

  // A downloads[] entry that reads two ways is not a trusted one: passed over.
  auto pack = install_modpack(engine_, dir_.path() / "root", "hidden-host", "Pack", pack_options_);
  ASSERT_TRUE(pack) << pack.message();
  EXPECT_EQ(pack->modsInstalled, 2u);
  EXPECT_FALSE(stdfs::exists(pack->gameDir / "mods/a.jar"));
  EXPECT_TRUE(stdfs::exists(pack->gameDir / "mods/b.jar"));
  EXPECT_EQ(qx::testing::read_all(pack->gameDir / "mods/d.jar"), "d jar");
  const auto files_asked = targets("cdn.modrinth.com");
  EXPECT_EQ(std::count(files_asked.begin(), files_asked.end(), "/data/packfiles/mods/not-d.jar"),
            0);

  // A file host answering with two Locations ends the install.
  testing::MrpackSpec two;
  two.index = spec.index;
  two.index["files"] = {testing::pack_file(catalogue_, "mods/c.jar", "c jar")};
  testing::publish_pack(catalogue_, "two-locations", testing::build_mrpack(two));
  net_.script("cdn.modrinth.com", "/data/packfiles/mods/c.jar",
              {fault::redirects({"https://evil.example.net/data/packfiles/mods/c.jar",
                                 "https://cdn.modrinth.com/data/packfiles/mods/c.jar"})});
  auto refused =
      install_modpack(engine_, dir_.path() / "root", "two-locations", "Pack", pack_options_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(),
            "Failed downloading mods/c.jar: Refused a redirect from cdn.modrinth.com: the answer "
            "names more than one Location.");
  EXPECT_EQ(requests_to(kEvil), 0u);

  // A redirect to the file's own host by plain HTTP or on another port ends it
  // too, and the sentence says which.
  const struct {
    const char* location;
    std::string message;
  } moved[] = {
      {"http://cdn.modrinth.com/data/packfiles/mods/c.jar",
       "Safety guard blocked a redirect to plain HTTP at cdn.modrinth.com for mods/c.jar"},
      {"https://cdn.modrinth.com:8443/data/packfiles/mods/c.jar",
       "Safety guard blocked a redirect to port 8443 of cdn.modrinth.com for mods/c.jar"},
  };
  for (const auto& c : moved) {
    SCOPED_TRACE(c.location);
    net_.clear_log();
    net_.script("cdn.modrinth.com", "/data/packfiles/mods/c.jar", {fault::redirect(c.location)});
    auto r = install_modpack(engine_, dir_.path() / "root", "two-locations", "Pack", pack_options_);
    EXPECT_EQ(r ? std::string("installed") : r.message(), c.message);
    const auto asked = targets("cdn.modrinth.com");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/data/packfiles/mods/c.jar"), 1);
  }
}

TEST_F(UrlRefusalNet, CatalogueAnswersKeepToTheCataloguesHost) {
  catalogue_.add_project({{"project_id", "AANobbMI"}, {"slug", "sodium"}, {"project_type", "mod"}});
  // What this machine, or another host, would answer if asked.
  const auto planted = [](const fakenet::Request&) {
    return fakenet::Reply::json({{"hits", {{{"project_id", "EVIL"}, {"slug", "planted"}}}}});
  };
  net_.route("127.0.0.1", "/v2/search", planted);
  net_.route(kEvil, "/v2/search", planted);
  const SearchQuery q{"sodium", "", "", "mod", 0};
  const struct {
    const char* location;
    std::string result;  // the slugs found, or the refusal
  } cases[] = {
      {"https://127.0.0.1/v2/search?query=sodium",
       "Refused a redirect to 127.0.0.1, which is not an allowed host."},
      {"https://evil.example.net/v2/search?query=sodium",
       "Refused a redirect to evil.example.net, which is not an allowed host."},
      {"https://api.modrinth.com:8443/v2/search?query=sodium",
       "Refused a redirect to port 8443 of api.modrinth.com: only default ports are followed."},
      {"http://api.modrinth.com/v2/search?query=sodium",
       "Refused a redirect to api.modrinth.com: only HTTPS addresses are followed."},
      {"/v2/search?query=sodium&limit=20", "sodium"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    net_.script("api.modrinth.com", "/v2/search", {fault::redirect(c.location)});
    auto found = search_projects(engine_, q, ModrinthSettings{});
    std::string slugs;
    if (found)
      for (const auto& p : *found) slugs += p.slug;
    EXPECT_EQ(found ? slugs : found.message(), c.result);
  }
  EXPECT_EQ(requests_to("127.0.0.1"), 0u);
  EXPECT_EQ(requests_to(kEvil), 0u);
}

}  // namespace
}  // namespace qx::mods
