/*
 * Compares the loader's display name with "Vanilla" and "Fabric" and returns any other display
 * name as unsupported.
 */
#include "minecraft/checks/loader_support.h"

#include "discord_rpc/loader_names.h"

namespace qx::minecraft {

std::optional<std::string> unsupported_loader(const db::ProfileRecord& profile) {
  std::string name = discord_rpc::loader_display_name(profile.modLoader);
  if (name == "Vanilla" || name == "Fabric") return std::nullopt;
  return name;
}

}  // namespace qx::minecraft
