#pragma once
// What the upload staging folder holds, read from the disk, its only state:
// the upload folders and their staged bytes, for the cap on what may wait
// staged at once, and start-up's sweep of the folders that an earlier run
// left behind (killed, or closed before the page cleaned up). Any thread;
// links are never followed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qx::uploads {

// The page stages a file and uses it at once; an upload left unchanged this
// long before a start belongs to no running launcher (another one's import
// may still be reading its file for a while).
inline constexpr std::chrono::minutes kStagedUploadIdleLimit{10};

struct StagedTotals {
  std::size_t uploads = 0;  // upload folders
  std::uint64_t bytes = 0;  // regular files in them
};

// Whether `name` has the form of an upload folder: Unix milliseconds, "-" and
// eight lower-case hexadecimal digits.
bool is_upload_folder_name(std::string_view name);

// Whether `name` may name a staged file: valid UTF-8, neither empty nor "." or
// "..", without "/" or NUL. The one judge of a name, when an upload begins and
// at every later call on it.
bool is_staged_file_name(std::string_view name);

// The uploads directly inside `staging` that can still be used (an upload
// folder holding a regular file of a staged file's name) and the bytes staged
// in them. A folder whose file went (deleted past the size limit) counts for
// nothing.
StagedTotals staged_totals(const std::filesystem::path& staging);

// Removes the upload folders inside `staging` whose newest change (the folder's
// or one of its entries') is before `started`; returns how many went.
std::size_t sweep_stale_uploads(const std::filesystem::path& staging,
                                std::filesystem::file_time_type started);

}  // namespace qx::uploads
