/*
 * Fetches and stores the Fabric loader's launch profile for a game version, and turns a stored
 * profile's library list into checked download jobs. install_fabric_loader takes the given loader
 * or the first one the meta service lists, bounds it and makes the version folder. It writes the
 * profile JSON atomically only once. fabric_library_jobs later maps each Maven name in that
 * profile to a URL and a destination inside the libraries folder.
 */
#include "minecraft/versions/fabric_install.h"

#include "db/value_bounds.h"
#include "downloads/json_fetch.h"
#include "downloads/transfer_limits.h"
#include "minecraft/versions/game_hosts.h"
#include "minecraft/versions/version_rules.h"
#include "platform/fs.h"
#include "platform/json/member.h"
#include "platform/json/value.h"
#include "platform/safe_path.h"
#include "platform/text.h"

namespace qx::minecraft {

namespace {
constexpr const char* kNoFabric = "Fabric is not available for this Minecraft version.";
}  // namespace

Result<FabricInstall> install_fabric_loader(http::Client& client,
                                            const std::filesystem::path& game_root,
                                            const std::string& game_version,
                                            const std::optional<std::string>& loader_version) {
  // Encoded once because the game version goes into both the list URL and the profile URL.
  const std::string mc = text::percent_encode(game_version);
  std::string loader;
  if (loader_version && !loader_version->empty()) {
    loader = *loader_version;
  } else {
    const nlohmann::json list =
        QX_TRY(downloads::get_json(client, text::concat({kFabricMetaBase, "/versions/loader/", mc}),
                                   downloads::kFabricLoaderListCap));
    // The list's first element decides the loader; an empty list, or a first element without
    // loader.version, means no Fabric.
    if (!list.is_array() || list.empty()) return err(kNoFabric);
    auto version = json::string_member(json::member(list[0], "loader"), "version");
    if (!version) return err(kNoFabric);
    loader = std::move(*version);
  }

  // The loader names a folder: bounded before anything is made, whoever gave it.
  QX_TRY(db::check_loader_version(loader));
  // Example: loader "0.15.0" and game version "1.20.1" give "fabric-loader-0.15.0-1.20.1".
  const std::string id = "fabric-loader-" + loader + "-" + game_version;
  if (!is_single_folder_name(id))
    return err("Fabric profile id \"" + id + "\" is not a valid folder name.");
  const auto folder = QX_TRY(join_inside(game_root / "versions", id));
  QX_TRY(fs::create_dirs(folder));
  const auto file = folder / (id + ".json");
  // An existing file ends the install without a request or a parse, so a stored profile is reused
  // as it is.
  if (fs::exists(file)) return FabricInstall{id, loader};

  const std::string url = std::string(kFabricMetaBase) + "/versions/loader/" + mc + "/" +
                          text::percent_encode(loader) + "/profile/json";
  // A profile is stored only when the service gave one: an error page would be
  // kept for good, since a present profile is never fetched again.
  const downloads::TransferOutcome r = QX_TRY(
      downloads::fetch_success_response(client, url, id + ".json", downloads::kVersionFileCap));
  // The converted text, not the raw bytes, is what gets parsed and stored.
  const std::string body = text::lossy_utf8(r.body);
  if (!json::parse_value(body, "").ok())
    return err("The Fabric loader profile for " + game_version + " is not valid JSON.");
  QX_TRY(fs::write_file_atomic(file, body));
  return FabricInstall{id, loader};
}

Result<std::vector<downloads::CheckedLibraryJob>> fabric_library_jobs(
    const nlohmann::json& profile, const std::filesystem::path& libraries) {
  std::vector<downloads::CheckedLibraryJob> jobs;
  const nlohmann::json& libs = json::member(profile, "libraries");
  // A profile without a libraries array yields no jobs rather than an error.
  if (!libs.is_array()) return jobs;
  for (const auto& lib : libs) {
    const auto name = json::string_member(lib, "name");
    // Elements without a name, or whose name gives no artifact path, are skipped silently.
    if (!name) continue;
    const auto path = maven_artifact_path(*name);
    if (!path) continue;
    std::string base = json::string_member(lib, "url").value_or(kFabricMavenRoot);
    // A root written with several trailing slashes still gets exactly one.
    while (!base.empty() && base.back() == '/') base.pop_back();
    base += '/';
    // Loader libraries are code the game runs: fetched over HTTPS only.
    if (!text::starts_with(text::to_lower_ascii(base), "https://"))
      return err("Refused loader library " + *name + " from a non-HTTPS repository.");
    downloads::CheckedLibraryJob job;
    job.file.url = base + *path;
    // A path that would leave the libraries folder fails the whole call.
    job.file.destination = QX_TRY(join_inside(libraries, *path));
    // The digest URL is always recorded; expected_sha1 and expected_size stay empty when the
    // element omits them.
    job.digest_url = job.file.url + ".sha1";
    job.file.expected_sha1 = json::string_member(lib, "sha1");
    job.file.expected_size = json::size_member(lib, "size");
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace qx::minecraft
