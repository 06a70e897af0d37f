#pragma once
// Reading a folder's entries as the launcher's checks see them: one level,
// in the order the file system lists them, links not followed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace qx::minecraft {

// Calls `entry` with the folder's descriptor and each entry name ("." and ".."
// left out), in listing order. False when the folder cannot be opened.
bool for_each_dir_entry(const fs::Path& dir,
                        const std::function<void(int dir_fd, std::string_view name)>& entry);

// The entry names as raw bytes, in listing order; nothing when the folder
// cannot be listed.
std::optional<std::vector<std::string>> list_dir_names(const fs::Path& dir);

}  // namespace qx::minecraft
