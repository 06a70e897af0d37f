#pragma once
// Where a download from the page lands.

#include <filesystem>
#include <string_view>

namespace qx::gtk {

// The suggested name's last path part in `dir` ("download" when nothing is
// left of it); when anything there has that name already, the first free
// "stem (2).ext", "stem (3).ext", ... Empty when a thousand are taken.
std::filesystem::path free_download_path(const std::filesystem::path& dir,
                                         std::string_view suggested);

}  // namespace qx::gtk
