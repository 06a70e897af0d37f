#pragma once
// The launcher's built-in optimisation pack for Fabric profiles.
//
//   auto report = mods::deploy_optimization_pack(engine, profile, /*force=*/false);
//   // report.installed: companion jar first, then the pack's files
//   // report.skipped: every note and warning, shown joined with "; "
//
// Each call redeploys the companion mod and rewrites the performance-mod
// configuration files. The pack list itself (15 catalogue projects, plus
// "c2me-fabric" on machines with six or more processors unless the preset is
// "low-end") is installed when the marker "<gameDir>/.quarrix-pack-v2" is
// absent or `force` is true; at most six installs run at once. Afterwards the
// four core mods are held on their stable builds for the profile's game
// version: outdated jars of those mods are removed once the stable jar is
// present with the catalogue's SHA-1.
//
// Never fails: every problem becomes an entry of `skipped` or is ignored.
// With a placement guard (`install.placement`) the folder's own files are
// written while it allows, and once it refuses (the profile was removed) the
// deploy stops with its sentence in `skipped`.
// Blocking: call it from a task thread (never the engine thread). Several
// deploys of one profile may run at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/profile_record.h"
#include "mods/install.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::mods {

inline constexpr std::string_view kPackMarkerName = ".quarrix-pack-v2";
inline constexpr std::size_t kPackInstallConcurrency = 6;

// The pack list, in the order installs are started ("c2me-fabric" is added
// last when the rule allows it).
inline constexpr std::string_view kOptimizationPackV2Mods[] = {
    "fabric-api",       "cloth-config",          "modmenu",     "sodium",
    "sodium-extra",     "reeses-sodium-options", "lithium",     "ferrite-core",
    "immediatelyfast",  "entityculling",         "moreculling", "krypton",
    "badoptimizations", "dynamic-fps",           "threadtweak",
};
inline constexpr std::string_view kC2meSlug = "c2me-fabric";
// The mods held on their stable builds, in the order jar names are tried.
inline constexpr std::string_view kCorePackMods[] = {"sodium", "sodium-extra",
                                                     "reeses-sodium-options", "fabric-api"};

// One project install of the pack; tests replace it to count or fail installs.
using PackInstaller =
    std::function<Result<InstallReport>(const db::ProfileRecord& profile, std::string_view slug)>;

struct PackOptions {
  InstallOptions install;  // catalogue address, time-outs and log of every request
  // Logical processors; none: this machine's (0 or unknown counts as 4).
  std::optional<std::uint32_t> cpu_count;
  // None: `install_modrinth_project` on the engine with `install`.
  PackInstaller installer;
};

InstallReport deploy_optimization_pack(http::Engine& engine, const db::ProfileRecord& profile,
                                       bool force, const PackOptions& options = {});

// The pieces, also used by tests.

// The slug paired with the outcome of installing it as a mod into a copy of the profile.
std::pair<std::string, Result<InstallReport>> mod_install_task(http::Engine& engine,
                                                               const db::ProfileRecord& profile,
                                                               std::string slug,
                                                               const PackOptions& options);
// The 15 fixed slugs, then "c2me-fabric" when the preset is set, is not
// exactly "low-end" and there are at least 6 processors.
std::vector<std::string> pack_mod_list(std::string_view preset, std::uint32_t cpu_count);
// Holds one core mod on its stable build; notes go to `skipped`.
void ensure_stable_core_jar(http::Engine& engine, const db::ProfileRecord& profile,
                            const std::filesystem::path& mods_dir, std::string_view slug,
                            std::vector<std::string>& skipped, const ModrinthSettings& api = {});
// The core slug a jar file name belongs to ("sodium-fabric-0.6.13+mc1.21.11.jar"
// gives "sodium"); the longest matching slug wins.
std::optional<std::string> match_core_mod_jar(std::string_view file_name);
// The non-empty pieces between '+', '-' and '.'.
std::vector<std::string> split_jar_name_tokens(std::string_view text);

}  // namespace qx::mods
