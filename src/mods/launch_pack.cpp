#include "mods/launch_pack.h"

#include "mods/optimization_pack.h"

namespace qx::mods {

minecraft::PackReport deploy_pack_for_launch(http::Engine& engine,
                                             const db::ProfileRecord& profile) {
  InstallReport report = deploy_optimization_pack(engine, profile, /*force=*/false);
  return minecraft::PackReport{std::move(report.installed), std::move(report.skipped)};
}

}  // namespace qx::mods
