#include "main/commands/mods_commands.h"

#include "mods/search.h"

namespace qx::commands {

Result<nlohmann::ordered_json> mods_search(http::Engine& engine, const std::string& query,
                                           const std::string& mc_version, const std::string& loader,
                                           const std::string& project_type,
                                           std::optional<std::uint32_t> offset) {
  mods::SearchQuery q{query, mc_version, loader, project_type, offset.value_or(0)};
  auto hits = QX_TRY(mods::search_projects(engine, q));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& hit : hits) out.push_back(db::to_json(hit));
  return out;
}

Result<mods::InstallReport> mods_install(http::Engine& engine, const db::AppDb& db,
                                         const std::string& profile_id, const std::string& slug,
                                         std::optional<std::string> kind) {
  const std::string k = kind.value_or("mod");
  for (const auto& profile : db::list_profiles(db))
    if (profile.id == profile_id) return mods::install_modrinth_project(engine, profile, slug, k);
  return err("Profile not found");
}

}  // namespace qx::commands
