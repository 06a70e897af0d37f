/*
 * Checks the updater's pure reading and checking functions against tables of inputs and expected
 * outputs. The tables cover version texts read into triples, release and manifest JSON read into
 * records with defaults, download URLs checked against a product site, staged file names, and the
 * leading bytes of a payload checked against the file type its URL names. Each table loops its
 * cases through one function and prints the input on failure. kSite is the single product site
 * used for every URL check and manifest default.
 */
#include <gtest/gtest.h>

#include "updater/update_guards.h"
#include "updater/update_manifest.h"

namespace qx::updater {
namespace {

using nlohmann::json;

const SiteConfig kSite = SiteConfig::from_url("https://quarrix-client.example");

// Keeps the first three dotted numbers and ignores a lower-case v (even when repeated), a trailing
// suffix, surrounding spaces and plus signs. An unreadable or overflowing part becomes 0 while the
// others survive, so "1.x.5" is 1.0.5 and a 20-digit major gives 0.1.0. An upper-case V is not
// skipped, so "V1.2.3" loses its major.
TEST(UpdateManifest, VersionTexts) {
  const struct {
    const char* text;
    VersionTriple triple;
  } cases[] = {{"v1.2.3-beta.4", {1, 2, 3}},
               {"1.0", {1, 0, 0}},
               {"1.0.64", {1, 0, 64}},
               {"1.2.3.4", {1, 2, 3}},
               {"1.x.5", {1, 0, 5}},
               {"vv2", {2, 0, 0}},
               {"V1.2.3", {0, 2, 3}},
               {"", {0, 0, 0}},
               {"abc", {0, 0, 0}},
               {" +1.+2.3 ", {1, 2, 3}},
               {"99999999999999999999.1", {0, 1, 0}}};
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.triple) << c.text;
  // Comparison uses the triples only, so a suffix makes no difference.
  EXPECT_EQ(compare_versions("1.0.64", "v1.0.64-hotfix"), 0);
  EXPECT_GT(compare_versions("1.0.65", "1.0.64"), 0);
  // 1.1 beats 1.0.99 because the minor number is compared before the patch.
  EXPECT_GT(compare_versions("1.1", "1.0.99"), 0);
}

TEST(UpdateManifest, ReleaseReadingRules) {
  const auto r = parse_release(json{
      {"version", " 1.0.65 "},
      {"sizeBytes", -5},
      {"binarySizeBytes", 0},
      {"sha256", "   "},
      {"binarySha256", " ab "},
      {"optional", "false"},
      {"mcVersions", {"1.21", 5, "1.20"}},
      {"changes", {{{"text", " Fixed "}}, {{"text", 5}}, {{"category", " "}, {"text", "x"}}}}});
  ASSERT_TRUE(r.has_value());
  // The version and change texts are trimmed. The negative size becomes 0, the blank sha256
  // becomes null and binarySizeBytes 0 becomes null, while binarySha256 keeps its spaces.
  // Non-string mcVersions and changes without string text are dropped. A missing category becomes
  // Improved, but a blank one becomes empty. The string "false" reads as optional true, and absent
  // fields take defaults.
  EXPECT_EQ(db::to_json(*r).dump(),
            R"j({"version":"1.0.65","date":"","title":"Quarrix Client Update","summary":"",)j"
            R"j("platform":"Windows 10 / 11 (x64)","fileName":"Quarrix-Client-Setup.exe",)j"
            R"j("downloadUrl":"","sizeBytes":0,"sha256":null,"binaryUrl":null,)j"
            R"j("binarySha256":" ab ","binarySizeBytes":null,"optional":true,)j"
            R"j("mcVersions":["1.21","1.20"],"changes":[{"category":"Improved","text":"Fixed"},)j"
            R"j({"category":"","text":"x"}]})j");
  const json fractional = {{"sizeBytes", 12.5}, {"version", "1"}};
  // A fractional size reads as 0.
  EXPECT_EQ(parse_release(fractional)->size_bytes, 0u);
  // A blank or non-string version rejects the whole release.
  EXPECT_FALSE(parse_release(json{{"version", "  "}}).has_value());
  EXPECT_FALSE(parse_release(json{{"version", 2}}).has_value());
}

TEST(UpdateManifest, ManifestDefaults) {
  // A JSON array in place of the manifest object yields the defaults: no releases, no latest,
  // latest_version "1.0.64", and the site's /client/updates and /client/download pages.
  const auto blank = read_update_manifest(json::array(), kSite);
  EXPECT_TRUE(blank.releases.empty());
  EXPECT_FALSE(blank.latest.has_value());
  EXPECT_EQ(blank.latest_version, "1.0.64");
  EXPECT_EQ(blank.updates_page_url, "https://quarrix-client.example/client/updates");
  EXPECT_EQ(blank.download_page_url, "https://quarrix-client.example/client/download");

  // The blank-version release is dropped. The latest entry, whose version is a number, is refused,
  // so latest comes from the releases list instead, here 1.0.70.
  const auto m = read_update_manifest(
      json{{"latest", {{"version", 7}}},
           {"releases", {{{"version", ""}}, {{"version", "1.0.70"}}, {{"version", "1.0.69"}}}}},
      kSite);
  ASSERT_EQ(m.releases.size(), 2u);
  ASSERT_TRUE(m.latest.has_value());
  EXPECT_EQ(m.latest->version, "1.0.70");
  EXPECT_EQ(m.latest_version, "1.0.70");
}

TEST(UpdateGuards, DownloadUrls) {
  const std::string untrusted =
      "Security block: refused to download update from an untrusted host.";
  const std::string outside =
      "Security block: update URL path must be under https://quarrix-client.example/downloads/.";
  const std::string type = "Security block: unsupported update file type.";
  const std::string invalid = "Refused update: invalid download URL.";
  // The host must equal the site's host, ignoring case, with https and no user info, subdomain or
  // trailing dot. An explicit :443 is dropped, and another port on the site's host gets its own
  // sentence. The path is normalised, so x/.. collapses while the query and fragment stay, and
  // %2E%2E lands outside like "..". The result must start with /downloads/ exactly and end in an
  // accepted type. A backslash, a space or a non-ASCII host makes the URL invalid.
  const struct {
    const char* url;
    std::string result;  // the normalised URL, or the refusal
  } cases[] = {
      {" https://QUARRIX-CLIENT.example/downloads/a.exe ",
       "https://quarrix-client.example/downloads/a.exe"},
      {"https://quarrix-client.example:443/downloads/A.EXE",
       "https://quarrix-client.example/downloads/A.EXE"},
      {"https://quarrix-client.example:8443/downloads/A.EXE",
       "Security block: refused to download update from port 8443 of quarrix-client.example."},
      {"https://evil.example:8443/downloads/a.exe", untrusted},
      {"https://quarrix-client.example/downloads/x/../a.exe.gz?v=2#f",
       "https://quarrix-client.example/downloads/a.exe.gz?v=2#f"},
      {"https://quarrix-client.example/downloads/a.msi",
       "https://quarrix-client.example/downloads/a.msi"},
      {"http://quarrix-client.example/downloads/a.exe", untrusted},
      {"https://user:pw@quarrix-client.example/downloads/a.exe", untrusted},
      {"https://quarrix-client.example@evil.example/downloads/a.exe", untrusted},
      {"https://cdn.quarrix-client.example/downloads/a.exe", untrusted},
      {"https://quarrix-client.example./downloads/a.exe", untrusted},
      {"https://quarrix-client.example\\@evil.example/downloads/a.exe", invalid},
      {"https://b\xC3\xBC"
       "cher.example/downloads/a.exe",
       invalid},
      {"https://quarrix-client.example/down loads/a.exe", invalid},
      {"not a url", invalid},
      {"https:///downloads/a.exe", invalid},
      {"https://quarrix-client.example/Downloads/a.exe", outside},
      {"https://quarrix-client.example/downloads/%2E%2E/a.exe", outside},
      {"https://quarrix-client.example/downloads/../secret/a.exe", outside},
      {"https://quarrix-client.example/downloads/", type},
      {"https://quarrix-client.example/downloads/a.tar.gz", type},
  };
  for (const auto& c : cases) {
    const auto r = validate_update_url(c.url, kSite);
    // ok gives the normalised URL and anything else gives the refusal sentence, so one column
    // covers both outcomes.
    EXPECT_EQ(r.ok() ? r->normalised() : r.message(), c.result) << c.url;
  }
  // A SiteConfig with no site refuses any URL with a sentence of its own.
  EXPECT_EQ(validate_update_url("https://x/downloads/a.exe", SiteConfig{}).message(),
            "No product site is set in this build.");
}

TEST(UpdateGuards, StagedFileNames) {
  const std::string none = "The staged release did not provide a valid fileName.";
  const struct {
    const char* name;
    std::string result;
  } cases[] = {
      {" app.exe ", "app.exe"},
      {"folder/app.exe", "app.exe"},
      {"C:\\tmp\\app.exe", "app.exe"},
      {"..", none},
      {"a/..", none},
      {"", none},
      {"C:", none},
      {"\\\\server\\share", none},
      {"/", none},
  };
  for (const auto& c : cases) {
    const auto r = validate_staged_file_name(c.name);
    EXPECT_EQ(r.ok() ? *r : r.message(), c.result) << c.name;
  }
  // The explicit length 3 keeps the NUL inside the string, and such a name gets a different
  // sentence.
  EXPECT_EQ(validate_staged_file_name(std::string("a\0b", 3)).message(),
            "The staged release fileName is not a bare file name.");
}

TEST(UpdateGuards, PayloadTypes) {
  const std::string elf =
      "\x7F"
      "ELF";
  // The type is read from the end of the URL. .exe wants the elf bytes and .exe.gz wants different
  // leading bytes, so the elf bytes fail there.
  EXPECT_TRUE(payload_matches_file_type(elf, "https://s/downloads/a.exe"));
  EXPECT_FALSE(payload_matches_file_type(elf, "https://s/downloads/a.exe.gz"));
  EXPECT_TRUE(payload_matches_file_type(std::string("\x1F\x8B\x08\x00", 4),
                                        "https://s/downloads/a.exe.gz"));
  // Bytes that start differently fail for .exe.
  EXPECT_FALSE(payload_matches_file_type("MZ\x90\x00", "https://s/downloads/a.exe"));
  EXPECT_TRUE(payload_matches_file_type("\xD0\xCF\x11\xE0", "x.msi"));
  EXPECT_TRUE(payload_matches_file_type("PK\x03\x04", "x.zip"));
  // A query after .exe leaves the URL without a recognised ending, so even matching bytes fail.
  EXPECT_FALSE(payload_matches_file_type(elf, "https://s/downloads/a.exe?v=2"));
  // Three bytes are too few, even though they match the start of the elf bytes.
  EXPECT_FALSE(
      payload_matches_file_type("\x7F"
                                "EL",
                                "a.exe"))
      << "3 bytes";
}

}  // namespace
}  // namespace qx::updater
