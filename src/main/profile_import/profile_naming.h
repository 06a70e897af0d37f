#pragma once
// Names a profile archive import derives from the archive's file name.

#include <string>
#include <string_view>

namespace qx::profile_import {

// The last component of `path` ('/' and '\' both separate; trailing
// separators and "." parts ignored), or "ImportedProfile.zip" when there is
// none, it is "..", or it is not valid UTF-8.
std::string file_name_of(std::string_view path);
// Trailing ".zip" removed repeatedly, then trailing ".ZIP", then the
// characters a profile name must not hold and white space around the rest;
// "Imported Profile" when nothing visible (or only "." or "..") is left; else at
// most 48 characters.
std::string profile_name_from_file(std::string_view file_name);

}  // namespace qx::profile_import
