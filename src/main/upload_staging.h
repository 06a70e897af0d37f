#pragma once
// The staging area through which the page moves a file to the back end in pieces:
// each upload gets a folder of its own inside "quarrix-staged-uploads" in the
// per-user private temporary folder, holding one staged file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace qx::uploads {

// A staged file may grow to exactly this size; one byte more deletes it.
inline constexpr std::uint64_t kStagedUploadLimit = 2147483648ULL;
// What may wait staged at once, whatever the page forgets to clean up: 16
// uploads holding 4 GiB together (two of the largest). Past either, a new
// upload or chunk is refused with a sentence and nothing is written.
inline constexpr std::size_t kMaxStagedUploads = 16;
inline constexpr std::uint64_t kStagedTotalLimit = 2 * kStagedUploadLimit;

// The staging folder's name inside the private temporary folder.
inline constexpr const char* kStagingFolderName = "quarrix-staged-uploads";

// The staging folder, created (owner-only) when missing. Fails only when no private
// temporary folder can be had or the staging folder is not ours.
Result<std::filesystem::path> staging_dir();

// Checks that `staged_path` names a file in an upload folder directly inside the
// staging folder, and returns it rebuilt from the staging folder.
Result<std::filesystem::path> resolve_staged_path(const std::string& staged_path);

// An empty staged file for `file_name`; returns its path.
Result<std::string> stage_begin(const std::string& file_name);
// Appends the decoded chunk; returns the file's new size.
Result<std::uint64_t> stage_chunk(const std::string& staged_path, const std::string& chunk_b64);
// Deletes the staged file and its upload folder when empty.
// Never fails; a path outside the staging area is left alone.
void stage_cleanup(const std::string& staged_path);

}  // namespace qx::uploads
