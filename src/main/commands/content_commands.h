#pragma once
// Thin bodies of the content folder commands: list, toggle, remove and upload
// the files of a profile's mods, shader packs, resource packs and schematics.
// All run on the main thread. An absent kind means "mod".

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "platform/result.h"

namespace qx::commands {

Result<nlohmann::ordered_json> mods_list_installed(const db::AppDb& db, std::string profile_id,
                                                   std::optional<std::string> kind);
Status mods_toggle(const db::AppDb& db, std::string profile_id, std::string file_name,
                   std::optional<std::string> kind);
Status mods_remove(const db::AppDb& db, std::string profile_id, std::string file_name,
                   std::optional<std::string> kind);
Result<std::string> mods_upload_file(const db::AppDb& db, std::string profile_id, std::string path,
                                     std::optional<std::string> kind,
                                     std::optional<std::vector<std::uint8_t>> bytes);

}  // namespace qx::commands
