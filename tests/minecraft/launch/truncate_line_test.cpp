/*
 * Checks that truncate_line leaves up to 220 characters alone and cuts anything longer to 217
 * characters plus "...". Each two-byte UTF-8 character counts as one, so 300 of them become 434
 * bytes followed by the dots.
 */
#include "minecraft/launch/truncate_line.h"

#include <gtest/gtest.h>

namespace qx::minecraft {
namespace {

TEST(TruncateLine, CutsAfter217Characters) {
  EXPECT_EQ(truncate_line(std::string(220, 'a')), std::string(220, 'a'));
  EXPECT_EQ(truncate_line(std::string(221, 'a')), std::string(217, 'a') + "...");
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";  // two bytes each
  std::string expected;
  for (int i = 0; i < 217; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(truncate_line(wide), expected + "...");
  EXPECT_EQ(truncate_line(""), "");
}

}  // namespace
}  // namespace qx::minecraft
