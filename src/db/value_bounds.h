#pragma once
// The bounds of the values the page sends for the store ("settings_save",
// "profiles_save", "profiles_create"). A value outside them is refused with a
// sentence that names it, and nothing is stored. A value the page sends back
// as it is stored passes whatever it is: an older store may hold one, and the
// page could not save anything else of the record otherwise.
//
//   paths (game folders, Java paths)  no NUL, at most 4096 bytes (PATH_MAX);
//                                     a game folder absolute, so never empty
//   memory (MiB)                      512 to 1048576 (1 TiB)
//   render scale (percent)            10 to 1000
//   window width x height (pixels)    320 to 16384 x 240 to 16384
//   profile names                     at most 100 characters, no control characters

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/launcher_settings.h"
#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::db {

inline constexpr std::size_t kPathMaxBytes = 4096;
inline constexpr std::uint32_t kMemoryMinMb = 512;
inline constexpr std::uint32_t kMemoryMaxMb = 1024 * 1024;
inline constexpr std::uint32_t kRenderScaleMin = 10;
inline constexpr std::uint32_t kRenderScaleMax = 1000;
inline constexpr std::uint32_t kWindowWidthMin = 320;
inline constexpr std::uint32_t kWindowHeightMin = 240;
inline constexpr std::uint32_t kWindowSideMax = 16384;
inline constexpr std::size_t kProfileNameMaxChars = 100;

// `sent` against the stored `stored`.
Status check_settings_change(const LauncherSettings& stored, const LauncherSettings& sent);
// `sent` against the stored profile of its id, or against nothing when it is new.
Status check_profile_change(const ProfileRecord* stored, const ProfileRecord& sent);
// The name a new profile is given.
Status check_profile_name(std::string_view name);

}  // namespace qx::db
