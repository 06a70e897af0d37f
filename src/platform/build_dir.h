#pragma once
// A folder built apart and given its final name only when whole, so that a
// failure or a kill never leaves a half-built folder where it would be read.
// A build folder's name starts with a prefix the start-up sweep knows and
// carries its owner's pid (owner_tag.h), so that the sweep removes what a
// killed run left and never what a live launcher is building.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>

#include "platform/fs.h"
#include "platform/io_error.h"

namespace qx::fs {

// The prefix of the build folders of profiles, runtimes and uploads.
inline constexpr std::string_view kBuildPrefix = ".qx-building-";

// What a name that make_owned gives carries: its owner and its label (empty
// when it was made without one).
struct OwnedBuildName {
  pid_t owner = 0;
  std::string_view label;
};
// The parts of "<prefix><pid>-<label>-<8 hex digits>" (or "<prefix><pid>-<8 hex
// digits>"); nothing for a name of any other form.
std::optional<OwnedBuildName> owned_build_name(std::string_view name, std::string_view prefix);

// The names to try, the n-th for n = 0, 1, ...; nullopt when none is left.
using NameTries = std::function<std::optional<Path>(int n)>;

// Moves the folder `from` to the first name in `names` that nothing holds,
// never over anything (move_dir_noreplace); a name taken meanwhile moves on to
// the next. Fails with the move's error, or EEXIST once the names run out.
IoResult<Path> move_to_free_name(const Path& from, const NameTries& names);

// The folder being built: made under the first of its names that nothing
// holds, and removed with everything in it unless it is placed.
class BuildDir {
 public:
  static IoResult<BuildDir> make(const NameTries& names, mode_t mode = 0755);
  // In `parent`, named "<prefix><pid>-<label>-<8 hex digits>".
  static IoResult<BuildDir> make_owned(const Path& parent, std::string_view prefix,
                                       std::string_view label, mode_t mode = 0755);
  BuildDir(BuildDir&& other) noexcept;
  BuildDir& operator=(BuildDir&&) = delete;
  BuildDir(const BuildDir&) = delete;
  BuildDir& operator=(const BuildDir&) = delete;
  ~BuildDir();

  const Path& path() const { return path_; }
  // Gives the folder its final name (move_to_free_name); it is then no longer
  // this object's to remove.
  IoResult<Path> place(const NameTries& names);

 private:
  explicit BuildDir(Path path);

  Path path_;  // empty once placed or moved from
};

}  // namespace qx::fs
