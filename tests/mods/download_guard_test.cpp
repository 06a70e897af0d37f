/*
 * Tests the two download guards: is_trusted_download_url, which accepts a URL only for a host on
 * the standard allow list, and safe_relative_join, which joins a relative path under a root or
 * refuses it. The URL cases cover the scheme, host case, subdomains, ports, user parts and
 * encodings that a fetcher may read differently, and the join cases cover traversal, absolute and
 * drive paths, colons and NUL.
 */
#include "mods/download_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::mods {
namespace {

TEST(DownloadGuard, TrustedUrls) {
  const auto list =
      DownloadAllowlist::standard(SiteConfig::from_url("https://quarrix-client.example"));
  const std::pair<std::string, bool> cases[] = {
      {"https://cdn.modrinth.com/data/a/b.jar", true},
      {"https://CDN.Modrinth.COM/data/a/b.jar", true},
      {"HTTPS://cdn.modrinth.com/data/a/b.jar", false},
      {"http://cdn.modrinth.com/data/a/b.jar", false},
      {"ftp://cdn.modrinth.com/x", false},
      {"https://github.com/o/r/releases/x.jar", true},
      {"https://quarrix-client.example/builds/x", true},
      {"https://api.modrinth.com/v2/x", true},
      {"https://maven.fabricmc.net/net/x.jar", true},
      {"https://cdn-raw.modrinth.com/x", true},
      {"https://libraries.minecraft.net/x.jar", true},
      {"https://objects.githubusercontent.com/x", true},
      {"https://new.modrinth.com/x", true},
      {"https://a.b.githubusercontent.com/x", true},
      {"https://modrinth.com/x", false},
      {"https://githubusercontent.com/x", false},
      {"https://evilmodrinth.com/x", false},
      {"https://cdn.modrinth.com.evil.example/x", false},
      {"https://cdn.modrinth.com:443/x", false},  // any port written, the default one too
      {"https://cdn.modrinth.com:8443/x", false},
      {"https://cdn.modrinth.com:/x", false},  // an empty port written
      {"https://cdn.modrinth.com:", false},
      {"https://cdn.modrinth.com:?x", false},
      {"https://cdn.modrinth.com/x:y", true},  // a colon in the path is no port
      {"https://cdn.modrinth.com@evil.example/x", false},
      {"https://evil.example?cdn.modrinth.com", false},
      {"https://evil.example#cdn.modrinth.com", false},
      {"https://evil.example\\cdn.modrinth.com", false},
      {"https://evil.example/cdn.modrinth.com", false},
      {"https://cdn.modrinth.com", true},
      {"https://cdn.modrinth.com?x", true},
      {"https://", false},
      {"", false},
      {"https://gith\xe2\x84\xaaub.com/", false},  // a Kelvin sign is not a letter of the list
      // Hosts the fetcher reads otherwise than a plain reading.
      {"https://cdn.modrinth.com\\@evil.example.net/x", false},
      {"https://cdn%2emodrinth.com/x", false},
      {"https:/cdn.modrinth.com/x", false},
      {"https://cdn.modrinth.com./x", false},
  };
  // Structured binding over pairs of URL and expected verdict; the URL is printed on failure.
  for (const auto& [url, expected] : cases)
    EXPECT_EQ(is_trusted_download_url(url, list), expected) << url;

  // Without a product site there is no row for it.
  const auto no_site = DownloadAllowlist::standard(SiteConfig::from_url(""));
  EXPECT_FALSE(is_trusted_download_url("https://quarrix-client.example/x", no_site));
  EXPECT_TRUE(is_trusted_download_url("https://github.com/x", no_site));
  // The product site adds exactly one exact host to the list.
  EXPECT_EQ(no_site.exact_hosts.size() + 1, list.exact_hosts.size());
}

TEST(DownloadGuard, SafeRelativeJoin) {
  const std::filesystem::path root = "/games/p";
  struct Case {
    std::string relative;
    std::string expected;  // the joined path, or the refusal text
  };
  // Either slash separates parts, and "." and empty parts are dropped, so "./." gives the root
  // itself. Any ".." part is refused even when it stays inside the root, as in "a/..". A leading
  // separator, a drive letter or a colon anywhere is refused. The NUL case's expected text is 37
  // characters: the 34-character prefix plus the 3 of "a\0b".
  const Case cases[] = {
      {"mods/sodium.jar", "/games/p/mods/sodium.jar"},
      {"mods\\sodium.jar", "/games/p/mods/sodium.jar"},
      {"./config//x.json", "/games/p/config/x.json"},
      {"a/b/", "/games/p/a/b"},
      {"./.", "/games/p"},
      {".../.x", "/games/p/.../.x"},
      {"../x", "Safety guard blocked path traversal: ../x"},
      {"mods/../../x", "Safety guard blocked path traversal: mods/../../x"},
      {"a/..", "Safety guard blocked path traversal: a/.."},
      {"a\\..\\b", "Safety guard blocked path traversal: a\\..\\b"},
      {"/x", "Safety guard blocked unsafe path: /x"},
      {"\\x", "Safety guard blocked unsafe path: \\x"},
      {"C:/x", "Safety guard blocked unsafe path: C:/x"},
      {"C:x", "Safety guard blocked unsafe path: C:x"},
      {"a/b:stream", "Safety guard blocked unsafe path: a/b:stream"},
      {std::string("a\0b", 3), std::string("Safety guard blocked unsafe path: a\0b", 37)},
      {"", "Safety guard blocked unsafe path: "},
  };
  for (const auto& c : cases) {
    auto r = safe_relative_join(root, c.relative);
    EXPECT_EQ(r ? r->string() : r.message(), c.expected) << c.relative;
  }
  // Components, not one string with separators in it.
  auto r = safe_relative_join(root, "mods\\a.jar");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->filename(), "a.jar");
  EXPECT_EQ(r->parent_path().filename(), "mods");
}

}  // namespace
}  // namespace qx::mods
