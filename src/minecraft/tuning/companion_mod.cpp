/*
 * Writes the companion mod jar for a Fabric profile's game version into its "mods" folder, taking
 * the file name from a fixed version table and the bytes from the embedded payloads. It returns
 * the file name it wrote, or nothing when no build or payload fits, a ".disabled" copy exists, or
 * the write fails.
 */
#include "minecraft/tuning/companion_mod.h"

#include "minecraft/tuning/companion/companion_payloads.h"
#include "platform/fs.h"

namespace qx::minecraft {

const std::array<CompanionModBuild, 3> kCompanionModBuilds{{
    {"1.21.4", "quarrix-client-mod-1.0.0.jar"},
    {"1.21.11", "quarrix-client-mod-1.0.0+1.21.11.jar"},
    {"26.3", "quarrix-client-mod-1.0.0+26.3.jar"},
}};

std::optional<std::string_view> companion_mod_bytes(std::string_view file_name) {
  for (const CompanionPayload& p : companion_payloads())
    if (p.file_name == file_name) return p.bytes;
  return std::nullopt;
}

std::optional<std::string> deploy_companion_mod(const db::ProfileRecord& profile) {
  if (profile.modLoader != "fabric") return std::nullopt;
  const CompanionModBuild* build = nullptr;
  // The loop does not stop at a match, so a later row with the same version would win.
  for (const CompanionModBuild& b : kCompanionModBuilds)
    if (b.mc_version == profile.mcVersion) build = &b;
  if (!build) return std::nullopt;
  const auto bytes = companion_mod_bytes(build->file_name);
  if (!bytes) return std::nullopt;

  const fs::Path mods = fs::Path(profile.gameDir) / "mods";
  // A failure shows up as the failed write below.
  (void)fs::create_dirs(mods);
  const std::string name(build->file_name);
  if (fs::exists(mods / (name + ".disabled"))) return std::nullopt;
  if (!fs::write_file_atomic(mods / name, *bytes).ok()) return std::nullopt;
  return name;
}

}  // namespace qx::minecraft
