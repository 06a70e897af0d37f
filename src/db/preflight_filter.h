#pragma once

#include <vector>

#include "db/app_db.h"
#include "db/result_records.h"

namespace qx::db {

// The issues whose "preflight_ignore_<id>" entry is not exactly "1", in order.
std::vector<PreflightIssue> drop_ignored_issues(const AppDb& db,
                                                std::vector<PreflightIssue> issues);

}  // namespace qx::db
