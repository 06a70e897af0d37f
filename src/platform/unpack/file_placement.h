#pragma once
// Files built apart and moved into a folder all or none: an upload of several
// mods, or an import of several files, either lands whole or leaves the
// folder as it was. And one folder built apart put in the place of another
// (a runtime over the one it replaces) in a single step.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/io_error.h"

namespace qx::unpack {

// Moves each named file of `build` (a folder inside `dir`, on its file system)
// into `dir` under the same name, replacing a file of that name there; a
// folder of that name refuses the move. On a failure every file placed so far
// is moved back and every replaced one restored, and the move's error is
// returned with the name it concerns. Replaced files are left in `build`, to
// go with it.
struct PlaceFailure {
  std::string name;
  IoError error;
};
Expected<void, PlaceFailure> place_files(const std::filesystem::path& build,
                                         const std::filesystem::path& dir,
                                         const std::vector<std::string>& names);

// Puts the folder `built` at `placed` (on the same file system), in place of
// whatever stands there. Where the file system can exchange the two names, the
// old one moves to `built` in the same step, so that `placed` never lacks
// either; elsewhere it is first moved to `aside`, and put back when the new one
// cannot follow. Afterwards the replaced one stands at `built` (or at `aside`),
// for the caller to remove; on a failure both stay where they were.
IoResult<void> place_folder(const std::filesystem::path& built, const std::filesystem::path& placed,
                            const std::filesystem::path& aside);

}  // namespace qx::unpack
