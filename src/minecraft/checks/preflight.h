#pragma once
// The check a profile's mods folder gets before a launch: known conflicts
// between enabled mod archives, recognised by file name alone, with a fix
// that disables the archives named and ignore flags kept in the store.
//
// Every call reads the folder anew and keeps nothing; the store is locked only
// inside its own operations. The commands run on the main thread.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "db/result_records.h"
#include "platform/result.h"

namespace qx::minecraft {

// The warning ids in the order they are checked, listed and reset.
inline constexpr std::array<std::string_view, 6> kPreflightIds = {
    "vulkan-meteor",   "vulkan-shader-mods",   "vulkan-sodium",
    "optifine-sodium", "newer-minecraft-mods", "fabric-api-missing"};

inline constexpr const char* kUnknownWarningId = "Unknown warning id.";

// "preflight_ignore_" + id.
std::string preflight_ignore_key(std::string_view id);

// The warnings raised by the enabled archives of a Fabric profile's mods folder;
// every other loader gets none. Ignore flags are not applied here.
std::vector<db::PreflightIssue> analyze_preflight(const db::ProfileRecord& profile);

// Disables the files of the named issues of a fresh analysis, each file once,
// under the first issue that names it; returns "Disabled NAME (TITLE)" per file.
// A name whose ".disabled" twin already exists is left alone: the player's
// disabled copy is never replaced.
std::vector<std::string> fix_preflight_issues(const db::ProfileRecord& profile,
                                              const std::vector<std::string>& issue_ids);

// Stores "1" for each id in order; stops at the first unknown id or failed
// save, keeping the ids stored before it.
Status ignore_preflight_issues(const db::AppDb& db, const std::vector<std::string>& issue_ids);

// Stores "0" for every warning id; a failed save is passed over.
void reset_preflight_ignores(const db::AppDb& db);

}  // namespace qx::minecraft
