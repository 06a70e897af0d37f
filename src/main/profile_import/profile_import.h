#pragma once
// Profile import: a ZIP archive of a game folder becomes a new profile.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_db.h"
#include "main/profile_import/extract_entries.h"
#include "platform/result.h"

namespace qx::profile_import {

// Size limits of the archive itself.
inline constexpr std::uint64_t kPathArchiveLimit = 2147483648ULL;
inline constexpr std::uint64_t kBytesArchiveLimit = 524288000ULL;
inline constexpr std::size_t kMinArchiveBytes = 22;
inline constexpr const char* kPathLimitMessage = "Profile archive exceeds 2 GB safety limit.";
inline constexpr const char* kBytesLimitMessage = "Profile archive exceeds 500 MB safety limit.";
inline constexpr const char* kNotZipMessage = "Invalid file: only valid .zip archives are allowed.";

// The label of the build folder (platform/build_dir.h) a profile is built in,
// beside the profiles.
inline constexpr std::string_view kProfileBuildLabel = "profile";

// The folder the archive is staged in: "quarrix-profile-imports" in the
// per-user private temporary folder.
Result<std::filesystem::path> import_staging_dir();

// The archive is named by `path` (a file the player picked or staged) or, when
// `bytes` is given, sent with the call. It is staged, imported and the staged
// copy removed. Returns {"filesExtracted", "modsCount", "profile", "resourcePacksCount"}.
Result<nlohmann::ordered_json> import_archive(
    const db::AppDb& db, const std::string& path,
    const std::optional<std::vector<std::uint8_t>>& bytes);

// Extracts the staged archive into a new profile folder and stores the profile
// (made the active one). `extract_limit` is lowered only by tests.
Result<nlohmann::ordered_json> import_profile_zip(const std::filesystem::path& staged,
                                                  const db::AppDb& db, const std::string& file_name,
                                                  std::uint64_t extract_limit = kExtractLimit);

}  // namespace qx::profile_import
