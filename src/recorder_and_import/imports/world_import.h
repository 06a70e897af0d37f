#pragma once
// The world import's file work: a world folder, a folder holding world
// folders, or a ZIP archive (".zip", ".mcworld") becomes a new folder under a
// profile's "saves". It only reads the source and writes nothing outside the
// new folder. Blocking; one call per import, on a blocking-pool thread, with
// its own reporter; several imports may run at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "db/result_records.h"
#include "platform/events.h"
#include "platform/result.h"

namespace qx::imports {

inline constexpr const char* kWorldProgressEvent = "world-import-progress";
inline constexpr const char* kDefaultWorldName = "Imported World";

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

// The folder under `saves` a world named `name` goes to: the name cleaned
// (ASCII letters, digits and " ()-._" kept, any other character one "_"; white
// space, then full stops, trimmed; "Imported World" when nothing is left),
// then "NAME (2)" ... "NAME (999)" while taken, then NAME + "_" + the local
// time as "%Y%m%d_%H%M%S". Anything at a name, even a dangling link, takes it.
// Creates nothing.
std::filesystem::path unique_world_dir(
    const std::filesystem::path& saves, const std::string& name,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Chooses with unique_world_dir and creates the folder exclusively, choosing
// again when another import took the name meanwhile, so that two imports never
// share a folder. The time form, when taken, gets "_2", "_3", ... Fails with
// the I/O error text.
Result<std::filesystem::path> reserve_world_dir(
    const std::filesystem::path& saves, const std::string& name,
    const std::function<std::chrono::system_clock::time_point()>& now =
        &std::chrono::system_clock::now);

// Finds the world in `source` by its "level.dat", copies or unpacks it into a
// new folder under `saves` (which exists), reporting as it goes.
Result<db::WorldImportResult> import_world(const std::filesystem::path& source,
                                           const std::filesystem::path& saves,
                                           WorldImportReporter& reporter);

}  // namespace qx::imports
