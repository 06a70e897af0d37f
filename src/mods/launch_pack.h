#pragma once
// The optimisation pack as a launch of a Fabric profile asks for it (never
// forced). Until the pack deployment is part of this build it installs
// nothing and reports nothing, and the launch goes on without it.

#include "db/profile_record.h"
#include "minecraft/launch/launch_game.h"

namespace qx::mods {

minecraft::PackReport deploy_pack_for_launch(const db::ProfileRecord& profile);

}  // namespace qx::mods
