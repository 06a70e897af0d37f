#pragma once
// Time stamps in the forms records, results and log lines use.

#include <chrono>
#include <cstdint>
#include <string>

namespace qx::time {

using Clock = std::chrono::system_clock;

// "2026-12-14T09:17:08.5+00:00"-style RFC 3339 UTC text: a fraction of 3, 6 or 9
// digits appears only when the sub-second part is non-zero (the fewest that hold it).
std::string rfc3339_utc(Clock::time_point t);
std::string now_rfc3339();
// Milliseconds and seconds since the Unix epoch.
std::int64_t unix_millis(Clock::time_point t);
std::int64_t now_unix_millis();
std::int64_t now_unix_seconds();
// "%H:%M:%S" of a time, in UTC or in the local time zone.
std::string hms_utc(Clock::time_point t);
std::string hms_local(Clock::time_point t);
// A log line: "[" + time + "] " + text.
std::string log_line(const std::string& hms, const std::string& text);

}  // namespace qx::time
