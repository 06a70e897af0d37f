#include "recorder_and_import/imports/world_import_command.h"

#include <sys/stat.h>

#include <array>

#include "db/find_profile.h"
#include "db/profile_update.h"
#include "platform/blocking_job.h"
#include "platform/error_texts.h"
#include "platform/made_dirs.h"
#include "platform/text.h"
#include "recorder_and_import/imports/picker_filters.h"

namespace qx::imports {

namespace stdfs = std::filesystem;

std::optional<std::string> pick_world_source(Shell& shell, const std::string& mode) {
  if (mode == "folder") return shell.pick_folder(kWorldFolderTitle);
  static constexpr std::array<std::string_view, 2> kExtensions = {"zip", "mcworld"};
  auto picked = shell.pick_files(kWorldArchiveTitle,
                                 {extension_filter(kWorldArchiveFilter, kExtensions)}, false);
  if (!picked || picked->empty()) return std::nullopt;
  return picked->front();
}

Result<nlohmann::ordered_json> worlds_import_offline(App& app, const db::AppDb& db,
                                                     Runtime& runtime,
                                                     const std::string& profile_id,
                                                     const std::string& mode,
                                                     const std::optional<std::string>& path,
                                                     const WorldImportSeams& seams) {
  db::ProfileRecord profile = QX_TRY(db::find_profile(db, profile_id));

  std::string source;
  if (path && !text::trim(*path).empty()) {
    source = *path;
  } else {
    Shell& shell = app.shell();
    auto picked =
        run_blocking_job(runtime, [&shell, mode] { return pick_world_source(shell, mode); });
    if (!picked) return err("Dialog failed: " + picked.error());
    if (!*picked) return nlohmann::ordered_json(nullptr);
    source = std::move(**picked);
    // The picker may have stood open for long: the profile as it stands now,
    // and none once it was removed.
    profile = QX_TRY(db::find_profile(db, profile_id));
  }

  // The system would read the path only up to the NUL: another world.
  if (source.find('\0') != std::string::npos)
    return err("Could not read the selected world: the path holds a NUL character.");
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return err("Selected world file or folder does not exist.");

  // The folder is made and the world placed while the profile is stored; the
  // extraction between them may take long, and a removal then takes back
  // what the import made.
  const db::PlacementGuard placement = db::profile_placement_guard(db, profile_id);
  const stdfs::path saves = stdfs::path(profile.gameDir) / "saves";
  fs::MadeDirs made;
  const Status ready = placement([&]() -> Status {
    auto dirs = fs::MadeDirs::make(saves);
    if (!dirs) return err("Could not create saves folder: " + io_error_to_string(dirs.error()));
    made = std::move(*dirs);
    return ok();
  });
  QX_TRY(ready);

  auto imported = run_blocking_job(runtime, [&] {
    WorldImportReporter reporter(app, seams.clock);
    return seams.import(stdfs::path(source), saves, reporter, placement);
  });
  if (!imported) return err("World import task panicked: " + imported.error());
  if (!imported->ok()) {
    if (!placement([] { return ok(); }).ok()) made.take_back();
    return std::move(*imported).error();
  }
  return db::world_import_result_to_json(
      std::optional<db::WorldImportResult>(std::move(**imported)));
}

}  // namespace qx::imports
