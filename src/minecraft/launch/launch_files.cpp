// The game's files of a launch: version file, client jar, libraries, loader,
// class path and assets. Files already on disk with the right length are taken as
// they are, so a warm launch sends no request at all.

#include <nlohmann/json.hpp>

#include "downloads/json_fetch.h"
#include "downloads/library_download.h"
#include "downloads/transfer_limits.h"
#include "minecraft/launch/launch_download_sets.h"
#include "minecraft/launch/launch_game.h"
#include "minecraft/tuning/companion_mod.h"
#include "minecraft/versions/fabric_install.h"
#include "minecraft/versions/game_hosts.h"
#include "minecraft/versions/version_download.h"
#include "minecraft/versions/version_rules.h"
#include "platform/fs.h"
#include "platform/json/member.h"
#include "platform/safe_path.h"
#include "platform/text.h"

namespace qx::minecraft {

namespace {

using qx::json::member;
using qx::json::size_member;
using qx::json::string_member;

void report(LaunchContext& ctx, std::string message, std::uint8_t progress) {
  report_launch_status(ctx, "downloading", std::move(message), progress);
}

template <typename Job>
std::vector<Job> distinct(std::vector<Job> jobs) {
  return downloads::unique_destinations(std::move(jobs),
                                        [](const Job& j) -> const std::filesystem::path& {
                                          if constexpr (requires { j.file; })
                                            return j.file.destination;
                                          else
                                            return j.destination;
                                        });
}

// The Fabric loader: the loader profile, its libraries on the class
// path, the checked downloads of those missing, and the second companion call.
Status fabric_loader(LaunchContext& ctx, const downloads::DownloadEnv& env, LibraryOrder& libs) {
  const auto& mc = ctx.profile.mcVersion;
  std::optional<std::string> wanted;
  if (ctx.profile.loaderVersion && !ctx.profile.loaderVersion->empty())
    wanted = ctx.profile.loaderVersion;
  const FabricInstall fabric = QX_TRY(install_fabric_loader(*env.http, ctx.root_dir, mc, wanted));
  const auto file = ctx.root_dir / "versions" / fabric.profile_id / (fabric.profile_id + ".json");
  // Without its profile the game would start without the loader. A refused
  // one is removed, so that the next launch fetches it again.
  const auto profile = downloads::read_json_file(file, downloads::kVersionFileCap);
  if (!profile.ok()) {
    (void)fs::remove_file(file);
    return err("Cannot read Fabric loader profile " + fabric.profile_id + ": " + profile.message());
  }
  if (auto main = string_member(*profile, "mainClass")) ctx.main_class = *main;
  if (const auto& entries = member(*profile, "libraries"); entries.is_array())
    for (const auto& lib : entries) {
      const auto name = string_member(lib, "name");
      if (!name) continue;
      const auto rel = maven_artifact_path(*name);
      if (!rel) continue;
      const auto dest = QX_TRY(join_inside(ctx.libraries_dir, *rel));
      insert_library_unique(libs, library_key(name, *rel), dest.string());
    }
  std::vector<downloads::CheckedLibraryJob> jobs;
  for (auto& job : QX_TRY(fabric_library_jobs(*profile, ctx.libraries_dir)))
    if (!fs::exists(job.file.destination)) jobs.push_back(std::move(job));
  if (!jobs.empty()) QX_TRY(run_fabric_library_set(env, distinct(std::move(jobs))));
  std::optional<std::string> companion;
  QX_TRY(ctx.in_profile_folder([&] {
    (void)fs::create_dirs(ctx.game_dir / "mods");
    companion = deploy_companion_mod(ctx.profile);
    return ok();
  }));
  if (companion)
    push_launcher_log(*ctx.launcher, ctx.app,
                      "Deployed " + *companion +
                          " (the Quarrix companion mod: metadata only, no in-game features).");
  return {};
}

void assets(LaunchContext& ctx, const downloads::DownloadEnv& env, const nlohmann::json& version,
            Status& failure) {
  ctx.assets_dir = ctx.root_dir / "assets";
  const auto& index = member(version, "assetIndex");
  ctx.asset_index_id = string_member(index, "id").value_or("legacy");
  const auto url = string_member(index, "url");
  if (!url) return;
  auto index_path = join_inside(ctx.assets_dir / "indexes", ctx.asset_index_id + ".json");
  if (!index_path.ok()) {
    failure = err(index_path.message());
    return;
  }
  if (auto s = downloads::download_verified_file(
          env, {*url, *index_path, string_member(index, "sha1"), size_member(index, "size")}, {},
          downloads::kAssetIndexCap);
      !s.ok()) {
    failure = s;
    return;
  }
  // Without its index the game would start with no assets at all. A refused
  // one is removed, so that the next launch fetches it again.
  auto parsed = downloads::read_json_file(*index_path, downloads::kAssetIndexCap);
  if (!parsed.ok()) {
    (void)fs::remove_file(*index_path);
    failure = err("Cannot read asset index " + ctx.asset_index_id + ": " + parsed.message());
    return;
  }
  std::vector<downloads::LibraryDownloadJob> jobs;
  for (auto& job : asset_jobs_from_index(*parsed, ctx.assets_dir / "objects"))
    if (!downloads::existing_file_accepted(job.destination, job.expected_size))
      jobs.push_back(std::move(job));
  jobs = distinct(std::move(jobs));
  if (jobs.empty()) return;
  report(ctx, "Downloading " + std::to_string(jobs.size()) + " assets (48x parallel)...", 60);
  run_asset_set(
      env, std::move(jobs),
      launcher_status_reporter(*ctx.launcher, ctx.app, ctx.profile.id, ctx.server_address));
}

}  // namespace

std::string library_key(const std::optional<std::string>& name, const std::string& relative_path) {
  if (!name) return relative_path;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto colon = name->find(':', start);
    parts.push_back(name->substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() >= 4) return parts[0] + ":" + parts[1] + ":" + parts[3];
  if (parts.size() >= 2) return parts[0] + ":" + parts[1];
  return relative_path;
}

void insert_library_unique(LibraryOrder& libs, const std::string& key, std::string path) {
  auto [it, inserted] = libs.paths.try_emplace(key, std::string());
  if (inserted) libs.order.push_back(key);
  it->second = std::move(path);
}

Status prepare_game_files(LaunchContext& ctx, const LaunchServices& s,
                          const std::function<Status()>& pack_step) {
  const std::string& mc = ctx.profile.mcVersion;
  if (!is_single_folder_name(mc)) return err(invalid_game_version_message(mc));
  ctx.http_client = s.game_http;
  const downloads::DownloadEnv env{ctx.http_client, s.runtime};

  // The version file (an existing one is used as it is, unless damaged) and the
  // client jar.
  ctx.version_dir = ctx.root_dir / "versions" / mc;
  const auto client_jar = ctx.version_dir / (mc + ".jar");
  const nlohmann::json version =
      QX_TRY(ensure_version_file(env, mc, ctx.version_dir / (mc + ".json")));
  report(ctx, "Checking Minecraft " + mc + " client...", 12);
  QX_TRY(download_client_jar(env, version, client_jar));

  // The optimisation pack and the companion mod, before the libraries.
  if (pack_step) QX_TRY(pack_step());

  // Every allowed library goes on the class path, present or not.
  ctx.libraries_dir = ctx.root_dir / "libraries";
  ctx.natives_dir = ctx.version_dir / "natives";
  QX_TRY(fs::create_dirs(ctx.natives_dir));
  LibraryOrder libs;
  std::vector<downloads::LibraryDownloadJob> jobs;
  for (auto& lib : QX_TRY(version_libraries(version, ctx.libraries_dir))) {
    insert_library_unique(libs, library_key(lib.name, lib.path), lib.job.destination.string());
    if (!downloads::existing_file_accepted(lib.job.destination, lib.job.expected_size))
      jobs.push_back(std::move(lib.job));
  }
  jobs = distinct(std::move(jobs));
  if (!jobs.empty()) {
    report(ctx, "Downloading " + std::to_string(jobs.size()) + " libraries in parallel...", 22);
    QX_TRY(run_library_set(
        env, std::move(jobs),
        launcher_status_reporter(*ctx.launcher, ctx.app, ctx.profile.id, ctx.server_address)));
  }

  // The main class, and the loader for Fabric profiles.
  ctx.main_class = string_member(version, "mainClass").value_or("net.minecraft.client.main.Main");
  if (ctx.profile.modLoader == "fabric") QX_TRY(fabric_loader(ctx, env, libs));

  // The class path: libraries in first-seen order, the client jar last.
  ctx.classpath.clear();
  for (const auto& key : libs.order) ctx.classpath.push_back(libs.paths[key]);
  ctx.classpath.push_back(client_jar.string());

  // The asset index and objects.
  Status failure;
  assets(ctx, env, version, failure);
  return failure;
}

}  // namespace qx::minecraft
