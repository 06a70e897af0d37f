#pragma once
// The world import's file work: a world folder, a folder holding world
// folders, or a ZIP archive (".zip", ".mcworld") becomes a new folder under a
// profile's "saves". It only reads the source and writes nothing outside its
// build folder and the new world folder. Blocking; one call per import, on a
// blocking-pool thread, with its own reporter; several imports may run at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "db/profile_update.h"
#include "db/result_records.h"
#include "platform/events.h"
#include "platform/result.h"
#include "platform/unpack/unpack_room.h"
#include "recorder_and_import/imports/world_dir.h"

namespace qx::imports {

inline constexpr const char* kWorldProgressEvent = "world-import-progress";

enum class WorldSourceKind { Folder, Archive };

// Turns the import's reports into "world-import-progress" events: percent 1
// first, then at most one per-file event every 120 ms, then 100 with "Done".
// Publishing never fails the import.
class WorldImportReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit WorldImportReporter(EventSink& events, Clock now = &std::chrono::steady_clock::now);

  void report_begin(std::string world_name, WorldSourceKind kind, std::uint64_t total);
  void report_file(std::uint64_t done);
  void report_finish(std::uint64_t copied, std::uint64_t total);

 private:
  void publish(std::uint64_t copied, std::uint64_t percent, const std::string& stage,
               std::uint64_t total);

  EventSink& events_;
  Clock now_;
  std::string world_name_;
  std::string stage_;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// Finds the world in `source` by its "level.dat", copies or unpacks it into a
// build folder in `saves` (which exists), reporting as it goes, and gives it
// its world name once whole (world_dir.h). A failure leaves nothing in
// `saves`; the error names the file it concerns. The world's "level.dat" is
// written last, so even the build folder of a killed import is no world to
// the game. Either source must fit the free space of `saves`' file system
// (`free_space`) less the world archive's margin before anything is made: a
// folder by its files' apparent sizes (a sparse file copies whole), an
// archive by its entries' declared sizes. The world takes its name under
// `placement` (the profile's guard, db/profile_update.h): once it refuses, the
// import fails with its sentence and the build folder goes.
Result<db::WorldImportResult> import_world(
    const std::filesystem::path& source, const std::filesystem::path& saves,
    WorldImportReporter& reporter, const unpack::FreeSpaceProbe& free_space = unpack::free_space,
    const db::PlacementGuard& placement = {});

}  // namespace qx::imports
