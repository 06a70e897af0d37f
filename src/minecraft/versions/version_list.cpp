/*
 * Turns the game maker's version manifest into a list of at most kVersionListLimit entries, marks
 * each one installed when its version file is on disk, writes entries as JSON with a fixed key
 * order, and deletes an installed version folder. list_versions fetches the manifest under its
 * size cap and passes it to parse_version_manifest. Both the installed check and the deletion
 * accept only an id that names a single folder, so text from the manifest or the caller is not
 * joined into a path any other way.
 */
#include "minecraft/versions/version_list.h"

#include <system_error>

#include "downloads/json_fetch.h"
#include "downloads/transfer_limits.h"
#include "minecraft/versions/game_hosts.h"
#include "minecraft/versions/version_rules.h"
#include "platform/json/member.h"
#include "platform/safe_path.h"

namespace qx::minecraft {

namespace {
bool version_file_exists(const std::filesystem::path& root, const std::string& id) {
  // An id from the manifest is outside text: one that is not a plain folder name
  // cannot be installed here.
  if (!is_single_folder_name(id)) return false;
  std::error_code ec;
  // symlink_status does not follow links, so a link at <id>.json counts as installed even when it
  // dangles; a status error leaves the status as not found, which reads as not installed.
  return std::filesystem::exists(
      std::filesystem::symlink_status(root / "versions" / id / (id + ".json"), ec));
}
}  // namespace

nlohmann::ordered_json to_json(const VersionEntry& e) {
  return {{"id", e.id},
          {"type", e.type},
          {"releaseTime", e.release_time},
          {"url", e.url},
          {"installed", e.installed}};
}

nlohmann::ordered_json to_json(const std::vector<VersionEntry>& entries) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : entries) out.push_back(to_json(e));
  return out;
}

Result<std::vector<VersionEntry>> parse_version_manifest(const nlohmann::json& manifest,
                                                         const std::filesystem::path& game_root,
                                                         bool include_snapshots) {
  const auto versions = manifest.is_object() ? manifest.find("versions") : manifest.end();
  if (!manifest.is_object() || versions == manifest.end() || !versions->is_array())
    return err("Invalid Mojang manifest");
  std::vector<VersionEntry> out;
  for (const auto& v : *versions) {
    // The limit counts kept entries: snapshots skipped when not asked for take no slot, so up to
    // 100 releases are listed however many snapshots come before them.
    if (out.size() >= kVersionListLimit) break;
    VersionEntry e;
    // An entry without a string type is taken as a release; a missing id becomes "" and is then
    // never marked installed.
    e.type = json::string_member(v, "type").value_or("release");
    if (e.type != "release" && !(include_snapshots && e.type == "snapshot")) continue;
    e.id = json::string_member(v, "id").value_or("");
    e.release_time = json::string_member(v, "releaseTime").value_or("");
    e.url = json::string_member(v, "url").value_or("");
    e.installed = version_file_exists(game_root, e.id);
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<VersionEntry>> list_versions(http::Client& client,
                                                const std::filesystem::path& game_root,
                                                bool include_snapshots) {
  const nlohmann::json manifest =
      QX_TRY(downloads::get_json(client, kVersionManifestUrl, downloads::kVersionManifestCap));
  return parse_version_manifest(manifest, game_root, include_snapshots);
}

std::string invalid_version_id_message(const std::string& version_id) {
  return "Invalid version id \"" + version_id + "\": it must name a single folder.";
}

Status delete_installed_version(const std::filesystem::path& game_root,
                                const std::string& version_id) {
  // Checked before any join, so an id holding a separator or ".." is refused with its own
  // sentence.
  if (!is_single_folder_name(version_id)) return err(invalid_version_id_message(version_id));
  const auto folder = QX_TRY(join_inside(game_root / "versions", version_id));
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(folder, ec);
  // An unreadable status, or no entry at all, is reported as success, the same as a folder that is
  // already gone.
  if (ec || !std::filesystem::exists(st)) return ok();
  // remove_all does not follow a link: a linked version folder loses the link only.
  std::filesystem::remove_all(folder, ec);
  if (ec) return err(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  return ok();
}

}  // namespace qx::minecraft
