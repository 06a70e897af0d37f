#pragma once
// What a killed run leaves behind: the kit's partial downloads, the imports'
// half-written files, atomically written files that never got their name, and
// the build folders of things that never finished (a modpack, a world, a
// profile archive, a runtime, an upload). Start-up removes them, off the main
// thread, from the folders the launcher writes into.
//
// Each of these names carries the pid of the launcher that owns it
// (platform/owner_tag.h): what a live process owns is never touched, whatever
// its age, so a second launcher (another data folder, the same game or
// temporary folder) never takes the first one's work away. Of the rest, only
// entries last changed before `started` go (this run's own work is newer),
// links are never followed, and nothing else is removed: a file must have one
// of the kit's, the imports' or the atomic writer's exact forms, and a folder
// one work folder kind's exact form in a folder that kind is made in. A
// player's own folder that merely starts like a work folder's stays.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/owner_tag.h"

namespace qx::downloads {

// One kind of work folder: its exact name, and where the launcher makes it.
struct WorkFolderKind {
  // Whose a name of this kind is (no owner: an older build's form that is
  // still the launcher's own); nothing for any other name.
  std::function<std::optional<fs::WorkName>(std::string_view name)> name;
  // Whether the folder `parent` (as walked from a tree) is one this kind is
  // made in.
  std::function<bool(const std::filesystem::path& parent)> made_in;
};

// Places for made_in: exactly the folder `folder`.
std::function<bool(const std::filesystem::path&)> directly_in(const std::filesystem::path& folder);
// Any folder whose path ends with one of `tails` ("saves",
// "config/worldedit/schematics").
std::function<bool(const std::filesystem::path&)> in_folders_ending(
    std::vector<std::filesystem::path> tails);

struct SweepPlaces {
  // Walked whole, without following links.
  std::vector<std::filesystem::path> trees;
  // The work folders looked for: removed whole.
  std::vector<WorkFolderKind> work_folders;
  // Walked to kShallowDepth levels only: the game folders of profiles that lie
  // outside the trees (a player may point a profile at any folder).
  std::vector<std::filesystem::path> shallow_trees;
};

// Deep enough for every folder the launcher writes into below a game folder
// ("config/worldedit/schematics/<build folder>").
inline constexpr int kShallowDepth = 4;

// Whether a file name is a leftover's (a partial download, an import's or an
// atomic write's temporary file), and whose it is. An atomic write's name from
// an older build, without an owner, is not: it bears no mark of the launcher's
// own and might be another program's.
std::optional<fs::WorkName> leftover_file_name(std::string_view name);

// Removes the leftovers under `places` that no live process owns and that
// were changed before `started`; returns how many files and work folders
// went. Missing trees are skipped.
std::size_t sweep_leftovers(const SweepPlaces& places, std::filesystem::file_time_type started);

}  // namespace qx::downloads
