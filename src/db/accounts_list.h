#pragma once

#include <nlohmann/json.hpp>

#include "db/app_db.h"

namespace qx::db {

// {"accounts": [...value forms, most recent first...], "activeAccountId": id or null}
nlohmann::json accounts_list_value(const AppDb& db);

}  // namespace qx::db
