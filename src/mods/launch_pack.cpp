/*
 * Runs the optimisation pack unforced under the launch's placement guard, then hands its installed
 * and skipped lists back as the launch's pack report.
 */
#include "mods/launch_pack.h"

#include "mods/optimization_pack.h"

namespace qx::mods {

minecraft::PackReport deploy_pack_for_launch(http::Engine& engine, const db::ProfileRecord& profile,
                                             const db::PlacementGuard& placement) {
  PackOptions options;
  // Only the guard is set; every other pack and install option keeps its default.
  options.install.placement = placement;
  InstallReport report = deploy_optimization_pack(engine, profile, /*force=*/false, options);
  return minecraft::PackReport{std::move(report.installed), std::move(report.skipped)};
}

}  // namespace qx::mods
