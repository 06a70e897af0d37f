#pragma once
// Where an imported world goes under a profile's "saves". The world is copied
// or unpacked into a build folder beside the worlds and takes its world name
// only once whole, so a failure or a kill never leaves a half world where the
// game lists worlds. A killed import's build folder carries kWorldBuildPrefix,
// which the start-up sweep removes. Two imports at once never share a folder.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/build_dir.h"
#include "platform/owner_tag.h"
#include "platform/result.h"

namespace qx::imports {

inline constexpr const char* kDefaultWorldName = "Imported World";
// The build folder ".qx-world-<pid>-<8 hex digits>" in "saves".
inline constexpr std::string_view kWorldBuildPrefix = ".qx-world-";

// Whether `name` is a build folder's, and whose; older builds named it
// ".qx-world-<8 hex digits>", without an owner.
std::optional<fs::WorkName> world_build_name(std::string_view name);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The folder under `saves` a world named `name` goes to: the name cleaned
// (ASCII letters, digits and " ()-._" kept, any other character one "_"; white
// space, then full stops, trimmed; "Imported World" when nothing is left),
// then "NAME (2)" ... "NAME (999)" while taken, then NAME + "_" + the local
// time as "%Y%m%d_%H%M%S". Anything at a name, even a dangling link, takes it.
// Creates nothing.
std::filesystem::path unique_world_dir(
    const std::filesystem::path& saves, const std::string& name,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Moves the folder `from` (in `saves`) to the name unique_world_dir chooses,
// never over anything: when another import took the name meanwhile it chooses
// again, and the time form, when taken, gets "_2", "_3", ... Returns the new
// path; fails with the I/O error text.
Result<std::filesystem::path> place_world_dir(
    const std::filesystem::path& from, const std::filesystem::path& saves, const std::string& name,
    const WallClock& now = &std::chrono::system_clock::now);

// The build folder of one import: made in `saves`, removed with everything in
// it when the import ends without placing it.
class WorldBuild {
 public:
  static Result<WorldBuild> make(const std::filesystem::path& saves);

  const std::filesystem::path& path() const { return dir_.path(); }
  // Gives the folder its world name, as place_world_dir does; the build is
  // then done.
  Result<std::filesystem::path> place(const std::string& name);

 private:
  WorldBuild(std::filesystem::path saves, fs::BuildDir dir);

  std::filesystem::path saves_;
  fs::BuildDir dir_;
};

}  // namespace qx::imports
