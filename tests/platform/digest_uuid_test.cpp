/*
 * Checks the digest helpers against fixed expected hashes and checks that streaming input in
 * chunks, and hashing a file, give the same result as hashing in one go. It also checks that the
 * offline-player UUID depends on the exact case of the name, and that random UUIDs carry the
 * version-4 and variant bits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/uuid.h"
#include "support/temp_dir.h"

namespace qx {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Only the first 32 hex digits of the 128-digit SHA-512 result are compared.
  EXPECT_EQ(sha512_hex("abc").substr(0, 32), "ddaf35a193617abacc417349ae204131");
}

TEST(Digest, StreamingEqualsOneShot) {
  std::string data(100'000, 'x');
  // Fills the buffer with varied byte values so that any misplaced or repeated chunk would change
  // the digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  Digest d(DigestKind::Sha1);
  // 100000 is not a multiple of 777: 128 full chunks cover 99456 bytes, and `substr` clips the
  // last chunk to the remaining 544.
  for (std::size_t i = 0; i < data.size(); i += 777)
    d.update(std::string_view(data).substr(i, 777));
  EXPECT_EQ(d.finish_hex(), sha1_hex(data));

  testing::TempDir dir;
  const auto path = dir / "data";
  ASSERT_TRUE(fs::write_file(path, data).ok());
  EXPECT_EQ(*file_digest_hex(DigestKind::Sha1, path), sha1_hex(data));
  std::filesystem::remove(path);
  // A missing file is reported with the OS text plus " (os error 2)".
  EXPECT_EQ(file_digest_hex(DigestKind::Sha1, path).message(),
            "No such file or directory (os error 2)");
}

// "abc" and "ABC" give different UUIDs, so names are not case-folded; both have 3 as the first
// digit of the third group, the UUID version digit.
TEST(Uuid, OfflinePlayerVectors) {
  struct Case {
    const char* name;
    const char* uuid;
  } cases[] = {
      {"abc", "3d5cec06-bd15-31fa-982f-5dac8c06f1c7"},
      {"ABC", "87742d79-bbe2-30f8-880d-af21d84145ec"},
  };
  for (const auto& c : cases) EXPECT_EQ(uuid::offline_player(c.name), c.uuid) << c.name;
}

TEST(Uuid, RandomV4HasVersionAndVariantBits) {
  // Requires 4 as the version digit and one of 8, 9, a or b as the variant digit, with lower-case
  // hex only.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string u = uuid::random_v4();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  // 200 draws with no repeat.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace qx
