/*
 * Turns system_clock time points into text and integers. `split` breaks a time into whole seconds
 * and a nanosecond part that is never negative, and the formatters pass those seconds to gmtime_r
 * or localtime_r.
 */
#include "platform/time.h"

#include <cstdio>
#include <ctime>

namespace qx::time {

namespace {

struct Split {
  std::time_t secs;
  std::int64_t nanos;  // 0..999'999'999
};

Split split(Clock::time_point t) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t s = ns / 1'000'000'000;
  std::int64_t rem = ns % 1'000'000'000;
  // Integer division truncates toward zero, so times before the epoch are floored here:
  // -1'500'000'000 ns gives s = -1 and rem = -500'000'000, which becomes s = -2 and rem =
  // 500'000'000.
  if (rem < 0) {
    rem += 1'000'000'000;
    --s;
  }
  return {static_cast<std::time_t>(s), rem};
}

std::string hms(const std::tm& tm) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

std::string rfc3339_utc(Clock::time_point t) {
  const Split sp = split(t);
  std::tm tm{};
  gmtime_r(&sp.secs, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (sp.nanos != 0) {
    // The fewest digits of 3, 6 or 9 that hold the fraction: 500'000'000 ns prints ".500", 2'000
    // ns prints ".000002", and 1'500 ns prints ".000001500".
    if (sp.nanos % 1'000'000 == 0)
      n = std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(sp.nanos / 1'000'000));
    else if (sp.nanos % 1'000 == 0)
      n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(sp.nanos / 1'000));
    else
      n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(sp.nanos));
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() {
  return rfc3339_utc(Clock::now());
}

std::int64_t unix_millis(Clock::time_point t) {
  // duration_cast truncates toward zero, so before the epoch this rounds up, unlike `split`: 1.5
  // ms before the epoch gives -1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
std::int64_t now_unix_millis() {
  return unix_millis(Clock::now());
}
std::int64_t now_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

std::string hms_utc(Clock::time_point t) {
  const Split sp = split(t);
  std::tm tm{};
  gmtime_r(&sp.secs, &tm);
  return hms(tm);
}

std::string hms_local(Clock::time_point t) {
  const Split sp = split(t);
  std::tm tm{};
  localtime_r(&sp.secs, &tm);
  return hms(tm);
}

std::string log_line(const std::string& stamp, const std::string& text) {
  return "[" + stamp + "] " + text;
}

}  // namespace qx::time
