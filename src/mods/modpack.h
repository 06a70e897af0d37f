#pragma once
// Installs a catalogue modpack (".mrpack") as a new profile folder.
//
//   auto pack = mods::install_modpack(engine, settings.minecraftRootDir, slug, title);
//   if (!pack) return err(pack.message());
//   // pack->gameDir: "<root>/profiles/pack-<slug>-<n>", with the pack's files
//
// Only Fabric packs for game version 1.21.11 are accepted. The archive and
// every file of its index must carry a SHA-1 and match it; bodies stream to
// disk through the transfer kit. The archive is judged by its declared sizes
// before it unpacks, and each entry stops at its declared size (pack_archive.h);
// the index's files (each at its declared size, or at the catalogue files' cap
// when the index gives none) and the overrides are judged against the room
// before the first file is fetched, and each file stops at its size.
// Paths from the pack never leave the profile folder. The work folder (in the
// private temporary folder) goes whichever way the install ends; the profile
// is built in a folder beside the profiles and moved to its name only when
// whole, so a failure leaves no profile folder. What a killed install left is
// swept at the next start (kModpackWorkPrefix, kModpackBuildPrefix).
//
// Blocking: call it from a task thread. Requests go one after another.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mods/download_guard.h"
#include "mods/modrinth_api.h"
#include "mods/pack_archive.h"
#include "platform/build_dir.h"
#include "platform/build_info.h"
#include "platform/http/http.h"
#include "platform/owner_tag.h"
#include "platform/result.h"
#include "platform/unpack/unpack_room.h"

namespace qx::mods {

inline constexpr std::string_view kModpackGameVersion = "1.21.11";
inline constexpr std::string_view kModpackUserAgent = build::kModpackUserAgent;
// The work folder "quarrix-pack-<pid>-<ms>" in the private temporary folder.
inline constexpr std::string_view kModpackWorkPrefix = "quarrix-pack-";
// The folder a profile is built in beside the profiles,
// ".qx-building-<pid>-pack-<slug>-<ms>".
inline constexpr std::string_view kModpackBuildPrefix = fs::kBuildPrefix;

// Whether `name` is a work folder's, and whose. Older builds named it
// "quarrix-pack-<ms>", without an owner: in the launcher's private temporary
// folder that form is its own too.
std::optional<fs::WorkName> modpack_work_name(std::string_view name);
// Whether `name` is a profile build folder's, and whose; older builds named it
// ".qx-building-pack-<slug>-<ms>", without an owner.
std::optional<fs::WorkName> modpack_build_name(std::string_view name);

struct ModpackInstall {
  // The index's name, else the page's title, else "Modpack", as a profile name
  // made from outside input (value_bounds.h); white space around it is kept.
  std::string name;
  std::string mcVersion;
  std::filesystem::path gameDir;
  std::uint64_t modsInstalled = 0;
  std::uint64_t overridesExtracted = 0;
};

struct ModpackOptions {
  // User agent "Quarrix-Client/1.0.4"; each request, body included, within 60 s.
  ModrinthSettings api = [] {
    ModrinthSettings s;
    s.user_agent = std::string(kModpackUserAgent);
    return s;
  }();
  std::chrono::milliseconds request_timeout = std::chrono::seconds(60);
  DownloadAllowlist allowlist = DownloadAllowlist::standard(SiteConfig::from_build());
  // Where the work folder is made; empty: the private temporary folder.
  std::filesystem::path temp_dir;
  // Unix time in milliseconds; tests pin it to provoke name clashes.
  std::function<std::int64_t()> now_ms;
  // The free space of a folder's file system; tests hand in their own.
  unpack::FreeSpaceProbe free_space = unpack::free_space;
};

Result<ModpackInstall> install_modpack(http::Engine& engine, const std::filesystem::path& root,
                                       std::string_view slug, std::string_view title,
                                       const ModpackOptions& options = {});

// Copies the tree under `source` into `root`/`prefix`, by the entries' own
// kinds (never following a link at either end): folders are recursed, regular
// files copied over existing ones and counted, anything else passed over.
Status copy_tree_into(const std::filesystem::path& source, const std::filesystem::path& root,
                      std::string_view prefix, std::uint64_t& counter);

// "pack-{slug keeping ASCII letters, digits, '-' and '_'}-{n}".
std::string modpack_folder_name(std::string_view slug, std::int64_t n);

}  // namespace qx::mods
