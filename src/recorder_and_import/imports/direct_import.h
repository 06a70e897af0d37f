#pragma once
// "mods_import_direct": files of another mod or tool (schematics, blueprints,
// replays, emotes, audio clips, map data) copied into the folder of one
// importer row of a profile; ZIP archives are unpacked flat except for the
// importers whose content is the archive itself. Runs on a blocking-pool
// thread (the picker waits for the player there); the picker and the copying
// are one blocking job each.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_db.h"
#include "db/profile_update.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/shell/shell.h"

namespace qx::imports {

// The label of the build folder (platform/build_dir.h) the files are built in,
// in the importer row's folder.
inline constexpr std::string_view kDirectImportBuildLabel = "import";

// Whether the "mods" folder holds an enabled WorldEdit or FAWE jar: a name,
// lower-cased, ending in ".jar" and holding "worldedit" or "fawe".
bool worldedit_installed(const std::filesystem::path& mods_dir);

struct DirectImportJob {
  std::filesystem::path target_dir;
  std::vector<std::string> picked;
  std::string importer_id;
  std::vector<std::string_view> extensions;
  bool worldedit = false;
  std::filesystem::path worldedit_dir;
  // Wraps the target folder's making and the files' placement (the profile's
  // guard, db/profile_update.h); empty: unguarded.
  db::PlacementGuard placement;
};

// Copies or unpacks every picked file in order; the names of the files written,
// in the order first written, each once (a name written again replaced its
// file). They are built in a folder beside the target's files and moved in
// together, each replacing a file of its name: a failure changes nothing.
// Once the placement guard refuses, the import fails with its sentence and
// takes back the folders it made.
Result<std::vector<std::string>> import_files_direct(const DirectImportJob& job);

// The command: {count, files, importerId, modName, targetDir}, or null when the
// player cancelled the picker or picked nothing. The files go into the
// profile's folder only while the profile is stored: once it was removed, the
// import fails with "Profile not found".
Result<nlohmann::ordered_json> mods_import_direct(Shell& shell, Runtime& runtime,
                                                  const db::AppDb& db,
                                                  const std::string& profile_id,
                                                  const std::string& importer_id);

}  // namespace qx::imports
