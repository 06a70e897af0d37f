#pragma once
// The bounds of the values the page sends for the store ("settings_save",
// "profiles_save", "profiles_save_hud", "profiles_create"), and of the names the launcher makes
// from outside input. A page-sent value outside them is refused with a sentence that names it, and
// nothing is stored. A value the page sends back as it is stored passes whatever it is: an older
// store may hold one, and the page could not save anything else of the record otherwise. Pure
// functions: any thread.
//
//   paths (game folders, Java paths)  no NUL, at most 4096 bytes (PATH_MAX);
//                                     a game folder absolute, never the root
//                                     and without ".." parts
//   memory (MiB)                      512 to 1048576 (1 TiB)
//   render scale (percent)            10 to 1000
//   window width x height (pixels)    320 to 16384 x 240 to 16384
//   profile names                     at most 100 characters, something visible,
//                                     not "." or "..", no control, direction
//                                     embedding, override or isolate, or line or
//                                     paragraph separator characters
//   game and loader versions          at most 64 characters, no control characters
//   a loader version a folder is      also no direction embedding, override or
//   named for                         isolate, or line or paragraph separator
//                                     characters, and not "." or ".."
//   kind, loader, preset, renderer    a word: 1 to 32 ASCII letters, digits, '-', '_', '.'
//   JVM options                       no NUL, at most 8192 bytes
//   accent colour                     '#' and 3, 4, 6 or 8 hexadecimal digits
//   Microsoft client id               1 to 64 ASCII letters, digits and '-'
//   ids the page names (the active     at most 256 bytes, the empty text
//   account or profile, a new          included (far above the launcher's own
//   profile's id)                      ids, which take under 64)
//   a profile's creation and last      at most 64 characters, no control characters
//   start times
//   free texts kept beyond the store  their length only, whatever they hold:
//   - a skin name (into the HUD file) at most 64 characters (a player name has
//                                     16; room for it and blanks around it)
//   - a server address (in every      at most 300 characters (a host name has
//     launch status)                  at most 253, ":port" 6 more)
//   - a recorder hotkey (parsed at    at most 64 characters (the longest real
//     every poll)                     combination, "CONTROL+SHIFT+ALT+
//                                     PRINTSCREEN", has 29)
//   - a version download's loader     at most 64 characters, as a game version
//     (in its download item)
//   HUD layout                        at most 256 modules, 8 levels deep, 8192
//                                     values and 256 KiB as compact JSON text
//                                     (the page's own: 42 modules, 4 levels,
//                                     about 470 values and 7 KiB); it is kept in
//                                     the store and read at every start

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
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
inline constexpr std::size_t kVersionMaxChars = 64;
inline constexpr std::size_t kWordMaxChars = 32;
inline constexpr std::size_t kJvmArgsMaxBytes = 8192;
inline constexpr std::size_t kClientIdMaxChars = 64;
inline constexpr std::size_t kIdMaxBytes = 256;
inline constexpr std::size_t kTimeMaxChars = 64;
inline constexpr std::size_t kSkinNameMaxChars = 64;
inline constexpr std::size_t kServerAddressMaxChars = 300;
inline constexpr std::size_t kHotkeyMaxChars = 64;
inline constexpr std::size_t kDownloadLoaderMaxChars = 64;
inline constexpr std::size_t kHudLayoutMaxModules = 256;
inline constexpr int kHudLayoutMaxDepth = 8;
inline constexpr std::size_t kHudLayoutMaxValues = 8192;
inline constexpr std::size_t kHudLayoutMaxBytes = std::size_t{256} << 10;

// A game folder: a path's bounds, absolute, never the root and without ".."
// parts. The start-up sweep and clearing data walk a game folder; a stored one
// from before these bounds may break them. `what` opens the sentence.
Status check_game_folder(std::string_view what, std::string_view path);
// `sent` against the stored `stored`.
Status check_settings_change(const LauncherSettings& stored, const LauncherSettings& sent);
// `sent` against the stored profile of its id, or against nothing when it is new.
Status check_profile_change(const ProfileRecord* stored, const ProfileRecord& sent);
// A HUD layout the page sends (arrays and objects count as values, the root
// as level 1; a member as one value).
Status check_hud_layout(const nlohmann::json& layout);
// An id the page names, which is stored as it is: `what` opens the sentence.
Status check_page_id(std::string_view what, std::string_view id);
// The name a new profile is given.
Status check_profile_name(std::string_view name);
// A profile's optimisation preset, as "profiles_save" and "opt_apply_preset" take it.
Status check_optimization_preset(std::string_view preset);
// A loader version that names a folder ("fabric-loader-<version>-<game>"),
// whoever gave it: the page, a stored profile or the loader's service.
Status check_loader_version(std::string_view version);
// A game version the page names ("versions_download" as "profiles_create"),
// and a profile's mod loader.
Status check_game_version(std::string_view version);
Status check_mod_loader(std::string_view loader);
// Free texts the page sends that are kept outside the store: bounded by their
// length only, whatever they hold.
Status check_skin_name(std::string_view name);
Status check_server_address(std::string_view address);
// `what` opens the sentence ("The toggle hotkey").
Status check_hotkey(std::string_view what, std::string_view keys);
// The loader a version download is asked for: any text within the bound, as
// any other than "fabric" installs the plain version.
Status check_download_loader(std::string_view loader);
// What "profiles_create" takes from the page besides the name.
Status check_new_profile_texts(std::string_view mc_version, std::string_view mod_loader,
                               std::string_view kind);

// Whether white space around a name made from outside input is kept or trimmed.
enum class NameEdges { Keep, Trim };

// A profile name made from outside input (a file name, a pack's index, a page
// title) rather than typed by the player, so derived rather than refused:
// invalid UTF-8 replaced, the characters a name must not hold removed, white
// space trimmed when asked, cut at `max_chars` characters. `fallback` when no
// visible character is left or the rest is "." or "..". The result is a name
// `check_profile_name` allows whenever `fallback` is one.
std::string outside_profile_name(std::string_view raw, std::string_view fallback,
                                 NameEdges edges = NameEdges::Trim,
                                 std::size_t max_chars = kProfileNameMaxChars);

}  // namespace qx::db
