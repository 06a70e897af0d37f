#pragma once
// What a killed run leaves behind: the kit's partial downloads, the imports'
// half-written files, atomically written files that never got their name, and
// the work folders of builds that never finished (a modpack, a world). Start-up
// removes them, off the main thread, from the folders the launcher writes into.
//
// Only entries last changed before `started` are touched (this run's own work
// is newer), links are never followed, and nothing else is removed: a name must
// have one of the kit's, the imports', the atomic writer's or a work folder's
// forms.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace qx::downloads {

struct SweepPlaces {
  // Walked whole, without following links.
  std::vector<std::filesystem::path> trees;
  // Folders whose names start with one of these are work folders: removed whole.
  std::vector<std::string_view> work_prefixes;
};

// Whether a file name is a leftover's: a partial download, an import's or an
// atomic write's temporary file.
bool is_leftover_file_name(std::string_view name);

// Removes the leftovers under `places.trees` changed before `started`; returns
// how many files and work folders went. Missing trees are skipped.
std::size_t sweep_leftovers(const SweepPlaces& places, std::filesystem::file_time_type started);

}  // namespace qx::downloads
