#pragma once
// The check a profile gets before a launch: known conflicts between enabled
// mod archives, recognised by file name alone, with a fix that disables the
// archives named, and a mod loader the launch cannot start; ignore flags are
// kept in the store.
//
// Every call reads the folder anew and keeps nothing; the store is locked only
// inside its own operations. The commands run on the main thread.

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "db/result_records.h"
#include "platform/result.h"

namespace qx::minecraft {

// The warning ids in the order they are checked, listed and reset.
inline constexpr std::array<std::string_view, 7> kPreflightIds = {
    "vulkan-meteor",        "vulkan-shader-mods", "vulkan-sodium",     "optifine-sodium",
    "newer-minecraft-mods", "fabric-api-missing", "loader-unsupported"};

inline constexpr const char* kUnknownWarningId = "Unknown warning id.";

// "preflight_ignore_" + id.
std::string preflight_ignore_key(std::string_view id);

// The warnings raised by the enabled archives of a Fabric profile's mods folder;
// a profile whose loader the launch cannot start gets that one warning ("the
// game starts without it"); vanilla profiles get none. Ignore flags are not
// applied here.
std::vector<db::PreflightIssue> analyze_preflight(const db::ProfileRecord& profile);

// What a fix did, one sentence per file.
struct PreflightFix {
  // "Disabled NAME (TITLE)".
  std::vector<std::string> disabled;
  // Files still enabled, each with the reason: "Could not disable NAME (TITLE): WHY".
  std::vector<std::string> not_disabled;
};
// {"disabled": [...], "notDisabled": [...]}
nlohmann::ordered_json preflight_fix_value(const PreflightFix& fix);

// Disables the files of the named issues of a fresh analysis, each file once,
// under the first issue that names it. A name whose ".disabled" twin already
// exists stays enabled: the player's disabled copy is never replaced.
PreflightFix fix_preflight_issues(const db::ProfileRecord& profile,
                                  const std::vector<std::string>& issue_ids);

// Stores "1" for each id up to the first unknown one, in one save, then fails
// with kUnknownWarningId; a failed save fails with its own sentence. Nothing
// to store (an empty list, or an unknown id first) touches nothing.
Status ignore_preflight_issues(const db::AppDb& db, const std::vector<std::string>& issue_ids);

// Stores "0" for every warning id; a failed save is passed over.
void reset_preflight_ignores(const db::AppDb& db);

}  // namespace qx::minecraft
