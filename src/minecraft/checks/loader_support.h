#pragma once
// Which mod loaders a launch can start. The launch installs Fabric only; a
// profile naming another loader (Forge, NeoForge, ...) starts plain Minecraft
// without it, and the launch log and the preflight say so.

#include <optional>
#include <string>

#include "db/profile_record.h"

namespace qx::minecraft {

// The player's name for the profile's loader when the launch starts the game
// without it ("Forge", "NeoForge"); nothing for Fabric, vanilla and no loader.
std::optional<std::string> unsupported_loader(const db::ProfileRecord& profile);

}  // namespace qx::minecraft
