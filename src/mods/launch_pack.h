#pragma once
// The optimisation pack as a launch of a Fabric profile asks for it: never
// forced, so a profile that has the pack's marker gets no catalogue request;
// each file placed under the launch's `placement` guard.

#include "db/profile_record.h"
#include "db/profile_update.h"
#include "minecraft/launch/launch_game.h"
#include "platform/http/http.h"

namespace qx::mods {

minecraft::PackReport deploy_pack_for_launch(http::Engine& engine, const db::ProfileRecord& profile,
                                             const db::PlacementGuard& placement);

}  // namespace qx::mods
