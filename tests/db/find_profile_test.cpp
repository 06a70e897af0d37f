#include "db/find_profile.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace qx::db {
namespace {

using testing::StoreTest;

// Every command that names a profile goes through this lookup: an id that is
// only close to a stored one must never pick that profile.
TEST_F(StoreTest, FindProfileMatchesTheIdByteForByte) {
  AppDb db = open();
  const auto found = find_profile(db, "prof-pvp-26-3");
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(found->id, "prof-pvp-26-3");
  EXPECT_EQ(found->mcVersion, "26.3");

  for (const char* near : {"", "prof-pvp-26", "PROF-PVP", "prof-pvp ", " prof-pvp", "prof-pvp\n"})
    EXPECT_EQ(find_profile(db, near).message(), "Profile not found") << '"' << near << '"';
}

}  // namespace
}  // namespace qx::db
