#pragma once
// Files built apart and moved into a folder all or none: an upload of several
// mods, or an import of several files, either lands whole or leaves the
// folder as it was.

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

}  // namespace qx::unpack
