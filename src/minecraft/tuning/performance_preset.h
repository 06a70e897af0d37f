#pragma once
// "opt_apply_preset", behind the Optimize screen's preset buttons: writes the
// preset's video settings (and the performance mods' files) into the profile's
// folder, stores the preset and a memory size suited to it in the profile, and
// on request installs the first optimisation pack's mods one after another.
//
// Runs as a task; the store's lock is taken only inside its operations. The
// mod installer is handed in, so this code needs no catalogue client of its own.

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "platform/result.h"

namespace qx::minecraft {

// The catalogue projects of the first optimisation pack, in install order.
inline constexpr std::array<std::string_view, 5> kOptimizationPackV1Mods{
    "sodium", "lithium", "ferrite-core", "immediatelyfast", "entityculling"};
// Present in a profile's folder when the pack is installed; only tested here.
inline constexpr const char* kPackV1Marker = ".quarrix-pack-v1";

// What one project install wrote and what it noted or skipped, in order.
struct ProjectInstall {
  std::vector<std::string> installed;
  std::vector<std::string> skipped;
};
// Installs a catalogue project (profile, slug, content kind "mod") into the profile.
using ProjectInstaller = std::function<Result<ProjectInstall>(
    const db::ProfileRecord&, const std::string& slug, const std::string& kind)>;

// The machine facts the command reads; tests choose them.
struct PresetMachine {
  std::optional<std::uint64_t> total_memory_bytes;  // nothing when the probe failed
  std::uint32_t cpu_count = 4;
};
// This machine's total memory and processor count.
PresetMachine this_machine();

// The preset's memory, at most three quarters of the machine's (a machine below
// 2049 MiB, or one that reports nothing, counts as 2048 MiB) and at least 1024.
std::uint32_t preset_ram_mb(std::string_view preset_id,
                            std::optional<std::uint64_t> total_memory_bytes);

struct PresetOutcome {
  std::uint32_t applied_settings = 0;
  std::vector<std::string> installed_mods;
  std::vector<std::string> skipped_mods;
  std::vector<std::string> warnings;  // "slug: error" per failed install
};
// {"appliedSettings", "installedMods", "skippedMods", "warnings"}
nlohmann::ordered_json to_json(const PresetOutcome& outcome);

// The command. Fails with the preset's bound (value_bounds.h), "Profile not
// found", the options file's error (nothing changed then) or the store's error
// (the files stay written); a failed mod install is only a warning, and the
// installs stop once the profile was removed. The files are written while the
// profile is stored, and the store changes only its preset and memory.
Result<PresetOutcome> apply_performance_preset(const db::AppDb& db, const std::string& profile_id,
                                               const std::string& preset_id, bool install_mods,
                                               const PresetMachine& machine,
                                               const ProjectInstaller& install);

}  // namespace qx::minecraft
