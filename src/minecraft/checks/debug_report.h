#pragma once
// The plain-text diagnostic report the support screen shows and copies for a
// support request: version and platform, the profile's settings, its preflight
// warnings and mod files, and the tails of the launch log, the game's log and
// the newest crash report.
//
// Built on demand on the main thread, kept nowhere, and changes nothing. The
// log lines are copied under the launcher's log lock and the report is built
// without any lock. Log and crash lines pass through `redact_secrets`, since
// the JVM writes its whole command line, token included, into its crash files.
// Only regular files are read: a FIFO or device under one of the read names
// would stall the window, so it reads as "(not found)". Of the game's files
// only what can be shown is read (the end of latest.log, the start of the
// crash report), each line kept to a bound that a cut line says it passed, so
// the report stays within a few MiB whatever the game wrote.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "minecraft/launch/launcher_state.h"
#include "platform/result.h"

namespace qx::minecraft {

inline constexpr std::size_t kReportLogLines = 250;
inline constexpr std::size_t kReportGameLogLines = 300;
inline constexpr std::size_t kReportCrashLines = 150;

// The report for `profile` with the newest 250 of `log_lines`; never fails:
// file problems are written into it.
std::string build_debug_report(const db::ProfileRecord& profile,
                               const std::vector<std::string>& log_lines,
                               std::string_view client_version);

// The report for the stored profile `profile_id` ("Profile not found" when
// there is none) with the launcher's current log.
Result<std::string> debug_report(const db::AppDb& db, const LauncherState& launcher,
                                 std::string_view profile_id);

}  // namespace qx::minecraft
