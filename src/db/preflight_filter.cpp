/*
 * Drops each preflight issue the store flags as ignored, keeping the others in order.
 */
#include "db/preflight_filter.h"

#include <algorithm>

#include "db/kv_keys.h"

namespace qx::db {

std::vector<PreflightIssue> drop_ignored_issues(const AppDb& db,
                                                std::vector<PreflightIssue> issues) {
  std::erase_if(issues, [&](const PreflightIssue& issue) {
    // A missing entry is not "1", so its issue stays.
    return kv_get(db, kv::kPreflightIgnorePrefix + issue.id) == "1";
  });
  return issues;
}

}  // namespace qx::db
