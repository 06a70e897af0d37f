#pragma once
// "worlds_import_offline": the player's world archive or folder becomes a
// world of a profile, with "world-import-progress" events while it is copied.
// Runs on a blocking-pool thread (the picker waits for the player there); the
// picker and the import are one blocking job each.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/app_db.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/shell/app.h"
#include "recorder_and_import/imports/world_import.h"

namespace qx::imports {

inline constexpr const char* kWorldFolderTitle =
    "Select Minecraft World Folder (contains level.dat)";
inline constexpr const char* kWorldArchiveTitle =
    "Select Minecraft World Archive (.zip / .mcworld)";
inline constexpr const char* kWorldArchiveFilter = "Minecraft World Archives";

// Exactly "folder" opens the folder picker, anything else the archive picker.
std::optional<std::string> pick_world_source(Shell& shell, const std::string& mode);

// What tests replace: the import itself and the reporter's clock.
struct WorldImportSeams {
  std::function<Result<db::WorldImportResult>(const std::filesystem::path&,
                                              const std::filesystem::path&, WorldImportReporter&,
                                              const db::PlacementGuard&)>
      import = [](const std::filesystem::path& source, const std::filesystem::path& saves,
                  WorldImportReporter& reporter, const db::PlacementGuard& placement) {
        return import_world(source, saves, reporter, unpack::free_space, placement);
      };
  WorldImportReporter::Clock clock = &std::chrono::steady_clock::now;
};

// The result record, or null when the player cancelled the picker. The
// world goes into the profile's folder only while the profile is stored: once
// it was removed, the import fails with "Profile not found" and takes back
// the folders it made.
Result<nlohmann::ordered_json> worlds_import_offline(App& app, const db::AppDb& db,
                                                     Runtime& runtime,
                                                     const std::string& profile_id,
                                                     const std::string& mode,
                                                     const std::optional<std::string>& path,
                                                     const WorldImportSeams& seams = {});

}  // namespace qx::imports
