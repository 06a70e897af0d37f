/*
 * Tests the embedded page's asset table and the path server built on it. The entry document must
 * name a script and a stylesheet that exist, carry the document policy and hold no inline script.
 * The header policy must equal the configured text with each script chunk's SHA-256 source
 * inserted after script-src 'self'. Every entry must decompress, and corrupt stored bytes must
 * yield nothing. serve_page_path and content_type_for must map paths to bodies, types and the
 * policy header. The expected policies are written out here rather than read from the table.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>
#include <set>

#include "platform/build_info.h"
#include "platform/shell/embedded_page.h"
#include "platform/shell/page_assets.h"
#include "platform/shell/page_server.h"

namespace qx {
namespace {

// The configured policies, exactly as the page and the shell must carry them.
// The product site is the build's own, and absent from a build without one.
std::string header_policy_without_hash() {
  // With no site configured nothing is added. Otherwise the site, preceded by a space, is inserted
  // into both img-src and connect-src.
  std::string site = build::kSiteUrl.empty() ? "" : " " + std::string(build::kSiteUrl);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: https://mc-heads.net https://minotar.net https://crafatar.com "
         "https://cdn.modrinth.com https://api.mcstatus.io" +
         site +
         "; "
         "connect-src 'self' data: blob: ipc: http://ipc.localhost" +
         site +
         " https://mc-heads.net https://minotar.net https://api.modrinth.com "
         "https://api.mcstatus.io https://piston-meta.mojang.com https://meta.fabricmc.net;";
}
constexpr std::string_view kDocumentPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https://mc-heads.net https://crafatar.com https://cdn.modrinth.com "
    "https://api.mcstatus.io; "
    "connect-src 'self' https://api.modrinth.com https://api.mcstatus.io "
    "https://piston-meta.mojang.com https://meta.fabricmc.net;";

// Builds a CSP hash source. The 32-byte digest base64-encodes to 44 characters, which fits the
// 64-byte buffer. EVP_EncodeBlock writes a terminating NUL, but its returned count excludes it, so
// the string takes exactly the encoded text.
std::string sha256_source(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// Returns the first key ending in .js in the table's order, or an empty string when no such key
// exists.
std::string script_key(const AssetSource& assets) {
  for (auto& [key, stored] : assets.all_entries())
    if (key.ends_with(".js")) return std::string(key);
  return {};
}

TEST(EmbeddedPage, EntryDocumentNamesTheEmbeddedScriptAndStyleAndCarriesTheDocumentPolicy) {
  AssetSource assets(embedded_page_assets());
  auto index = assets.get("/index.html");
  ASSERT_TRUE(index);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      *index, m, std::regex(R"(<script type="module" crossorigin src="\.(/assets/[^"]+\.js)\")")));
  EXPECT_TRUE(assets.get(m[1].str())) << m[1];
  ASSERT_TRUE(std::regex_search(
      *index, m,
      std::regex(R"(<link rel="stylesheet" crossorigin href="\.(/assets/[^"]+\.css)\")")));
  EXPECT_TRUE(assets.get(m[1].str())) << m[1];
  EXPECT_NE(index->find("<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                        std::string(kDocumentPolicy) + "\""),
            std::string::npos);
  // The shell reads the same policy from the table.
  EXPECT_EQ(assets.document_policy(), kDocumentPolicy);
  EXPECT_NE(index->find("<div id=\"root\">"), std::string::npos);
  // No inline script: the policy admits only the script file.
  EXPECT_EQ(std::regex_search(*index, std::regex("<script(?![^>]*src=)[^>]*>")), false);
}

// Every script chunk of the page is named by its hash, in the embedded order.
TEST(EmbeddedPage, HeaderPolicyIsTheConfiguredTextWithTheScriptHashes) {
  AssetSource assets(embedded_page_assets());
  std::vector<std::string> hashes;
  std::string listed;
  // all_entries yields the keys in embedded order, so the hashes are collected in the same order
  // the policy lists them.
  for (auto& [key, stored] : assets.all_entries()) {
    if (!key.ends_with(".js")) continue;
    hashes.push_back(sha256_source(*assets.get(key)));
    listed += " " + hashes.back();
  }
  ASSERT_FALSE(hashes.empty());
  std::string expected = header_policy_without_hash();
  // "script-src 'self'" is 17 characters long, so the insertion point falls right after it, and a
  // count of 0 replaces nothing. This gives "script-src 'self' 'sha256-…'; style-src …".
  expected.replace(expected.find("script-src 'self'") + 17, 0, listed);
  EXPECT_EQ(assets.header_policy(), expected);
  EXPECT_EQ(assets.policy_hashes("/index.html"), hashes);
}

TEST(EmbeddedPage, EveryEntryDecompressesAndUnknownKeysYieldNothing) {
  AssetSource assets(embedded_page_assets());
  auto entries = assets.all_entries();
  ASSERT_GE(entries.size(), 3u);
  // The entry document is expected to come first in the table.
  EXPECT_EQ(entries.front().first, "/index.html");
  std::set<std::string_view> keys;
  for (auto& [key, stored] : entries) {
    EXPECT_TRUE(keys.insert(key).second) << key;
    EXPECT_TRUE(key.starts_with("/")) << key;
    auto body = assets.get(key);
    ASSERT_TRUE(body) << key;
    EXPECT_FALSE(body->empty()) << key;
  }
  // get is an exact key lookup: there is no case folding, the leading slash is required, a
  // trailing slash fails, and "/" does not map to the index. That mapping belongs only to
  // serve_page_path.
  for (const char* missing :
       {"/assets/missing.js", "/index.htm", "index.html", "", "/", "/INDEX.HTML", "/index.html/"})
    EXPECT_FALSE(assets.get(missing)) << missing;
}

TEST(AssetSource, CorruptStoredBytesYieldNothing) {
  static const unsigned char kGarbage[] = {0xff, 0xfe, 0x00, 0x13, 0x37};
  // A valid Brotli stream of "hi" followed by a stray byte is just as corrupt.
  static const unsigned char kTrailing[] = {0x8f, 0x00, 0x80, 0x68, 0x69, 0x03, 0x00};
  const AssetEntry entries[] = {{"/a.js", kGarbage, sizeof kGarbage},
                                {"/b.js", kTrailing, sizeof kTrailing}};
  // Find a seed that separates the two keys, as the generator does.
  std::uint32_t seed = 0;
  while ((asset_slot_hash(seed, "/a.js") & 3) == (asset_slot_hash(seed, "/b.js") & 3)) ++seed;
  std::int32_t slots[4] = {-1, -1, -1, -1};
  slots[asset_slot_hash(seed, "/a.js") & 3] = 0;
  slots[asset_slot_hash(seed, "/b.js") & 3] = 1;
  PageAssetTable table{entries, slots, seed, {}, "x", "x"};
  AssetSource assets(table);
  EXPECT_FALSE(assets.get("/a.js"));
  EXPECT_FALSE(assets.get("/b.js"));
  const unsigned char valid[] = {0x8f, 0x00, 0x80, 0x68, 0x69, 0x03};
  // The same stream without the stray byte decompresses, so the lookup of /b.js fails because of
  // the trailing byte alone.
  EXPECT_EQ(brotli_decompress(valid), "hi");
}

TEST(PageServer, MapsPathsToFilesWithTheirTypesAndThePolicyOnDocuments) {
  AssetSource assets(embedded_page_assets());
  std::string script = script_key(assets);
  struct Case {
    std::string path;
    int status;
    std::string type;
    bool csp;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", true},
      {"/index.html", 200, "text/html; charset=utf-8", true},
      {"/index.html?window=recorder-hud", 200, "text/html; charset=utf-8", true},
      {"/index.html#top", 200, "text/html; charset=utf-8", true},
      {script, 200, "text/javascript", false},
      {script + "?v=2", 200, "text/javascript", false},
      {"/assets/missing.js", 404, "text/plain; charset=utf-8", false},
      {"/index.htm", 404, "text/plain; charset=utf-8", false},
      {"/../index.html", 404, "text/plain; charset=utf-8", false},
  };
  for (const auto& c : cases) {
    // The query and fragment are ignored when matching a path, and "/" serves the index document.
    // A ".." segment yields 404. Only documents carry a CSP, and it is the header policy rather
    // than the document's.
    PageResponse r = serve_page_path(assets, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(r.csp.empty(), !c.csp) << c.path;
    if (c.csp) {
      EXPECT_EQ(r.csp, assets.header_policy());
    }
  }
  EXPECT_EQ(serve_page_path(assets, "/").body, *assets.get("/index.html"));
}

TEST(PageServer, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.css", "text/css"},
      {"/a.woff2", "font/woff2"},
      {"/a.png", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/a.svg", "image/svg+xml"},
      {"/a.mjs", "text/javascript"},
      {"/a.bin", "application/octet-stream"},
  };
  // An unknown extension falls back to application/octet-stream, and .mjs is served as JavaScript
  // just as .js is.
  for (auto [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

}  // namespace
}  // namespace qx
