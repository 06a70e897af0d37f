/*
 * Applies an optimisation preset to a stored profile in three stages. It writes the options and
 * mod files while the store holds the profile, then updates only the profile's preset id and
 * memory size. On request it then installs the pack's mods one at a time through the installer it
 * is handed. The memory is the preset's recommendation, capped at three quarters of the machine's
 * RAM and floored at 1024 MiB. The machine facts come from this_machine or from the caller, so
 * tests can fix them.
 */
#include "minecraft/tuning/performance_preset.h"

#include <algorithm>

#include "db/find_profile.h"
#include "db/profile_update.h"
#include "db/value_bounds.h"
#include "minecraft/tuning/options_presets.h"
#include "minecraft/tuning/perf_mod_configs.h"
#include "platform/fs.h"
#include "platform/sysinfo/system_info.h"

namespace qx::minecraft {

namespace {

// Only these two exact ids differ; any other id, checked or not, gets 3072 MiB.
std::uint64_t recommended_ram_mb(std::string_view preset_id) {
  if (preset_id == "competitive") return 4096;
  if (preset_id == "low-end") return 2048;
  return 3072;
}

}  // namespace

PresetMachine this_machine() {
  PresetMachine m;
  // A failed probe leaves total_memory_bytes empty, which preset_ram_mb counts as a 2048 MiB
  // machine.
  if (const auto mem = sysinfo::SystemInfo("/proc", "/").memory())
    m.total_memory_bytes = mem->total_bytes;
  m.cpu_count = machine_cpu_count();
  return m;
}

std::uint32_t preset_ram_mb(std::string_view preset_id,
                            std::optional<std::uint64_t> total_memory_bytes) {
  // Bytes become MiB by shifting 20 bits. Example: 16 GiB gives 16384 MiB, three quarters is
  // 12288, so "competitive" gets min(4096, 12288) = 4096. A 1.5 GiB machine counts as 2048, three
  // quarters is 1536, so "competitive" gets 1536.
  std::uint64_t machine_mb = total_memory_bytes.value_or(0) >> 20;
  if (machine_mb < 2049) machine_mb = 2048;
  const std::uint64_t quarter3 = machine_mb * 3 / 4;
  const std::uint64_t ram =
      std::max<std::uint64_t>(std::min(recommended_ram_mb(preset_id), quarter3), 1024);
  return static_cast<std::uint32_t>(ram);
}

nlohmann::ordered_json to_json(const PresetOutcome& outcome) {
  nlohmann::ordered_json j;
  j["appliedSettings"] = outcome.applied_settings;
  j["installedMods"] = outcome.installed_mods;
  j["skippedMods"] = outcome.skipped_mods;
  j["warnings"] = outcome.warnings;
  return j;
}

Result<PresetOutcome> apply_performance_preset(const db::AppDb& db, const std::string& profile_id,
                                               const std::string& preset_id, bool install_mods,
                                               const PresetMachine& machine,
                                               const ProjectInstaller& install) {
  // Checked first, so an out-of-bounds id changes neither the files nor the store.
  QX_TRY(db::check_optimization_preset(preset_id));
  PresetOutcome out;
  // Written into the folder of the profile as it stands, while it is stored.
  const Status written =
      db::with_stored_profile(db, profile_id, [&](const db::ProfileRecord& p) -> Status {
        // QX_TRY here returns from the lambda, and with_stored_profile passes that error on;
        // applied_settings stays 0 then.
        out.applied_settings = QX_TRY(write_options_preset(p, preset_id, machine.cpu_count));
        return ok();
      });
  QX_TRY(written);
  // Only the two fields the preset owns; whatever else changed meanwhile stays.
  const std::uint32_t ram = preset_ram_mb(preset_id, machine.total_memory_bytes);
  const db::ProfileRecord profile =
      QX_TRY(db::update_profile(db, profile_id, [&](db::ProfileRecord& p) {
        p.optimizationPreset = preset_id;
        p.ramMb = ram;
      }));

  // Tested in the folder of the record the update returned; when the marker is there, no install
  // is attempted.
  const bool pack_present = fs::exists(fs::Path(profile.gameDir) / kPackV1Marker);
  if (install_mods && profile.modLoader != "vanilla" && !pack_present) {
    for (std::string_view slug_view : kOptimizationPackV1Mods) {
      const std::string slug(slug_view);
      // Every install gets that same record, not one read again after earlier installs.
      auto report = install(profile, slug, "mod");
      if (!report.ok()) {
        out.warnings.push_back(slug + ": " + report.message());
        // Removed meanwhile: the next installs would have nowhere to go.
        if (!db::find_profile(db, profile_id).ok()) break;
        continue;
      }
      for (std::string& name : report->installed) out.installed_mods.push_back(std::move(name));
      for (std::string& note : report->skipped) out.skipped_mods.push_back(std::move(note));
    }
  }
  return out;
}

}  // namespace qx::minecraft
