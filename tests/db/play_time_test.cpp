#include "db/play_time.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/store_fixture.h"

namespace qx::db {
namespace {

class PlayTimeTest : public testing::StoreTest {};

TEST_F(PlayTimeTest, SessionsAddUpAndStopAtTheLargestCount) {
  auto db = open_app_db(env());
  ASSERT_TRUE(db.ok()) << db.message();
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t before, session, after;
  } cases[] = {{0, 95, 95}, {3600, 1, 3601}, {kMax - 2, 5, kMax}, {kMax, kMax, kMax}};
  for (const auto& c : cases) {
    ProfileRecord p = list_profiles(*db).at(0);
    p.id = "prof-played";
    ASSERT_TRUE(remove_profile(*db, p.id).ok());
    p.playTimeSeconds = c.before;
    ASSERT_TRUE(upsert_profile(*db, p).ok());  // a new record keeps the count it brings
    ASSERT_TRUE(add_play_time(*db, p.id, c.session).ok());
    std::uint64_t stored = 0;
    for (const auto& q : list_profiles(*db))
      if (q.id == p.id) stored = q.playTimeSeconds;
    EXPECT_EQ(stored, c.after) << c.before << " + " << c.session;
  }
  // A profile removed while its game ran gets nothing, and nothing else changes.
  const auto before = list_profiles(*db);
  EXPECT_TRUE(add_play_time(*db, "prof-gone", 60).ok());
  EXPECT_EQ(list_profiles(*db), before);
}

}  // namespace
}  // namespace qx::db
