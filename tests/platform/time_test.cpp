/*
 * Tests the time helpers: RFC 3339 UTC text whose fraction takes 0, 3, 6 or 9 digits, the fewest
 * that stay exact, how such texts sort, millisecond conversion, UTC and local clock stamps, log
 * lines and readings of the current time.
 */
#include "platform/time.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qx::time {
namespace {

// duration_cast truncates toward zero if Clock ticks more coarsely than nanoseconds.
Clock::time_point at(std::int64_t secs, std::int64_t nanos) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
}

TEST(Time, Rfc3339UsesTheShortestExactFraction) {
  struct Case {
    std::int64_t secs, nanos;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {1765703828, 0, "2025-12-14T09:17:08+00:00"},
      {1765703828, 500'000'000, "2025-12-14T09:17:08.500+00:00"},
      {1765703828, 1'000'000, "2025-12-14T09:17:08.001+00:00"},
      {1765703828, 123'456'000, "2025-12-14T09:17:08.123456+00:00"},
      {1765703828, 1'000, "2025-12-14T09:17:08.000001+00:00"},
      {1765703828, 123'456'789, "2025-12-14T09:17:08.123456789+00:00"},
      {951782400, 0, "2000-02-29T00:00:00+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(at(c.secs, c.nanos)), c.text);
}

TEST(Time, Rfc3339TextsSortByTime) {
  // Whole seconds sort before any fraction of the same second.
  EXPECT_LT(rfc3339_utc(at(100, 0)), rfc3339_utc(at(100, 1'000'000)));
  EXPECT_LT(rfc3339_utc(at(100, 999'000'000)), rfc3339_utc(at(101, 0)));
}

TEST(Time, UnixMillisAndStamps) {
  // 1 s plus 234567000 ns is 1234.567 ms, truncated to 1234.
  EXPECT_EQ(unix_millis(at(1, 234'567'000)), 1234);
  EXPECT_EQ(hms_utc(at(1765703828, 900'000'000)), "09:17:08");
  // A POSIX TZ offset counts west as positive, so UTC-2 is two hours ahead and 09:17:08 becomes
  // 11:17:08; tzset must follow each change for local time to see it.
  setenv("TZ", "UTC-2", 1);
  tzset();
  EXPECT_EQ(hms_local(at(1765703828, 0)), "11:17:08");
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(log_line("09:17:08", "Launched Minecraft"), "[09:17:08] Launched Minecraft");
  const auto before = now_unix_millis();
  const auto unix_seconds = now_unix_seconds();
  const auto after = now_unix_millis();
  EXPECT_GT(before, 1'700'000'000'000);
  EXPECT_LE(before / 1000, unix_seconds);
  EXPECT_LE(unix_seconds, after / 1000);
}

}  // namespace
}  // namespace qx::time
