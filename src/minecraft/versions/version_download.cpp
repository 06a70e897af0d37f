#include "minecraft/versions/version_download.h"

#include "db/value_bounds.h"
#include "downloads/download_progress.h"
#include "downloads/download_window.h"
#include "downloads/json_fetch.h"
#include "downloads/transfer_limits.h"
#include "minecraft/versions/fabric_install.h"
#include "minecraft/versions/game_hosts.h"
#include "minecraft/versions/version_rules.h"
#include "platform/fs.h"
#include "platform/json/member.h"
#include "platform/safe_path.h"
#include "platform/text.h"

namespace qx::minecraft {

std::string version_download_cancelled_message(const std::string& game_version) {
  return "Minecraft " + game_version + " download cancelled.";
}

namespace {

// The version file from the game maker's manifest, stored at `json_path` after
// its published digest matched.
Status fetch_version_file(const downloads::DownloadEnv& env, const std::string& v,
                          const std::filesystem::path& json_path, const downloads::StopFlag& stop) {
  const std::string manifest_url = kVersionManifestUrl;
  // An error page is not a manifest that lacks the version.
  const nlohmann::json manifest = QX_TRY(downloads::get_success_json(
      *env.http, manifest_url, manifest_url.substr(manifest_url.rfind('/') + 1),
      downloads::kVersionManifestCap));
  const nlohmann::json* entry = nullptr;
  if (const auto& versions = json::member(manifest, "versions"); versions.is_array())
    for (const auto& e : versions)
      if (json::string_member(e, "id") == v) {
        entry = &e;
        break;
      }
  if (!entry) return err("Minecraft version " + v + " not found in Mojang manifest.");
  const auto url = json::string_member(*entry, "url");
  if (!url) return err("Missing version metadata URL");
  Status fetched = downloads::download_verified_file(
      env, {*url, json_path, json::string_member(*entry, "sha1"), std::nullopt}, stop,
      downloads::kVersionFileCap);
  if (!fetched.ok() && stop && stop->cancelled()) return err(version_download_cancelled_message(v));
  return fetched;
}

Result<std::vector<downloads::CheckedLibraryJob>> fabric_jobs(
    VersionDownloadContext& ctx, const std::filesystem::path& root, const std::string& v,
    const std::filesystem::path& libraries, std::string& fabric_id) {
  const FabricInstall fabric = QX_TRY(install_fabric_loader(*ctx.env.http, root, v, std::nullopt));
  fabric_id = fabric.profile_id;
  const auto file = root / "versions" / fabric_id / (fabric_id + ".json");
  const auto profile = downloads::read_json_file(file, downloads::kVersionFileCap);
  if (!profile.ok()) return std::vector<downloads::CheckedLibraryJob>{};
  return fabric_library_jobs(*profile, libraries);
}

// The player's stop, looked at between the steps of an install; a step cut
// short by it fails with the download's own sentence instead of the cut
// transfer's.
struct PlayerStop {
  VersionDownloadContext& ctx;
  const std::string& item_id;
  const std::string& version;
  std::shared_ptr<const http::Cancel> signal;

  bool asked() const { return ctx.tracker.is_download_cancelled(item_id); }
  Status check() const { return asked() ? Status(err(message())) : ok(); }
  // A failure of a step whose transfers hold `signal`.
  Status after(Status step) const {
    if (!step.ok() && asked()) return err(message());
    return step;
  }
  std::string message() const { return version_download_cancelled_message(version); }
};

Status run_tracked_set(VersionDownloadContext& ctx, const std::string& item_id,
                       std::vector<downloads::CheckedLibraryJob>& jobs, const PlayerStop& player) {
  const std::uint64_t total = jobs.size();
  // Cancelled by the set's first failure, and with the player's stop.
  auto stop = std::make_shared<http::Cancel>(player.signal);
  std::uint64_t finished = 0;  // strand only
  downloads::WindowCallbacks cb;
  // A job may still be starting after a failure has ended the set and this
  // function has returned: it must not reach into this frame.
  auto shared_jobs = std::make_shared<const std::vector<downloads::CheckedLibraryJob>>(jobs);
  cb.start = [env = ctx.env, shared_jobs, stop](std::size_t i, std::function<void(Status)> finish) {
    downloads::download_checked_library_async(env, (*shared_jobs)[i], std::move(finish), stop);
  };
  cb.on_finish = [&](std::size_t, const Status& s) {
    if (!s.ok()) {
      // The set ends here: files still in flight are dropped, not written.
      stop->cancel();
      return;
    }
    if (auto p = downloads::version_library_progress(++finished, total))
      ctx.tracker.update_download_progress(ctx.app, item_id, *p, std::nullopt);
  };
  // A job that starts after the player's stop fails at once without a request,
  // which ends the set like any failure.
  return player.after(downloads::first_failure(downloads::run_download_window(
      *ctx.env.runtime, jobs.size(), kVersionLibraryWindow, cb, true)));
}

Result<nlohmann::json> install(VersionDownloadContext& ctx, const std::filesystem::path& root,
                               const std::string& v, const std::string& loader,
                               const std::string& item_id) {
  if (!is_single_folder_name(v)) return err(invalid_game_version_message(v));
  const PlayerStop player{ctx, item_id, v, ctx.tracker.cancel_signal(item_id)};

  const std::uint32_t required = required_java_major(v);
  const auto found = QX_TRY(ctx.java.detect());
  JavaChoice java;
  if (auto chosen = choose_java(found, required)) {
    java = *chosen;
  } else {
    java.path = QX_TRY(ctx.java.install(required));
    java.major = required;
  }
  auto progress = [&](std::uint64_t step) {
    ctx.tracker.update_download_progress(ctx.app, item_id, step, std::nullopt);
  };
  progress(downloads::kProgressJavaReady);

  const auto version_dir = QX_TRY(join_inside(root / "versions", v));
  const auto json_path = version_dir / (v + ".json");
  QX_TRY(player.check());
  const nlohmann::json version = QX_TRY(ensure_version_file(ctx.env, v, json_path, player.signal));
  progress(downloads::kProgressVersionFile);

  QX_TRY(player.check());
  QX_TRY(player.after(
      download_client_jar(ctx.env, version, version_dir / (v + ".jar"), player.signal)));
  progress(downloads::kProgressClientJar);

  const auto libraries = root / "libraries";
  std::vector<downloads::CheckedLibraryJob> jobs;
  for (auto& lib : QX_TRY(version_libraries(version, libraries)))
    jobs.push_back(downloads::CheckedLibraryJob{std::move(lib.job), {}});
  nlohmann::json fabric_id = nullptr;
  if (text::equals_ignore_ascii_case(loader, "fabric")) {
    std::string id;
    for (auto& job : QX_TRY(fabric_jobs(ctx, root, v, libraries, id)))
      jobs.push_back(std::move(job));
    fabric_id = id;
  }
  jobs = downloads::unique_destinations(
      std::move(jobs),
      [](const downloads::CheckedLibraryJob& j) -> const auto& { return j.file.destination; });
  QX_TRY(player.check());
  QX_TRY(run_tracked_set(ctx, item_id, jobs, player));
  // A stop that came with the last file still wins over "completed".
  QX_TRY(player.check());

  progress(downloads::kProgressDone);
  return nlohmann::json{{"fabricId", fabric_id},
                        {"javaMajor", java.major},
                        {"javaPath", java.path},
                        {"librariesDownloaded", jobs.size()},
                        {"mcVersion", v}};
}

}  // namespace

std::string invalid_game_version_message(const std::string& game_version) {
  return "Invalid game version \"" + game_version + "\": it must name a single folder.";
}

Result<std::vector<VersionLibrary>> version_libraries(const nlohmann::json& version,
                                                      const std::filesystem::path& libraries) {
  std::vector<VersionLibrary> out;
  const auto& libs = json::member(version, "libraries");
  if (!libs.is_array()) return out;
  for (const auto& lib : libs) {
    if (!library_rules_allow(lib)) continue;
    const auto& artifact = json::member(json::member(lib, "downloads"), "artifact");
    const auto path = json::string_member(artifact, "path");
    const auto url = json::string_member(artifact, "url");
    if (!path || !url) continue;
    VersionLibrary entry;
    entry.name = json::string_member(lib, "name");
    entry.path = *path;
    entry.job.url = *url;
    entry.job.destination = QX_TRY(join_inside(libraries, *path));
    entry.job.expected_sha1 = json::string_member(artifact, "sha1");
    entry.job.expected_size = json::size_member(artifact, "size");
    out.push_back(std::move(entry));
  }
  return out;
}

Result<nlohmann::json> ensure_version_file(const downloads::DownloadEnv& env,
                                           const std::string& game_version,
                                           const std::filesystem::path& json_path,
                                           const downloads::StopFlag& stop) {
  constexpr std::uint64_t cap = downloads::kVersionFileCap;
  if (!fs::exists(json_path)) {
    QX_TRY(fetch_version_file(env, game_version, json_path, stop));
    return downloads::read_json_file(json_path, cap);
  }
  // One past its cap counts as damaged, like one that is not JSON.
  if (auto stored = downloads::read_json_file(json_path, cap); stored.ok()) return stored;
  // Removed first: a file in place would be taken as already downloaded.
  QX_TRY(fs::remove_file(json_path));
  QX_TRY(fetch_version_file(env, game_version, json_path, stop));
  return downloads::read_json_file(json_path, cap);
}

Status download_client_jar(const downloads::DownloadEnv& env, const nlohmann::json& version,
                           const std::filesystem::path& jar, const downloads::StopFlag& stop) {
  const nlohmann::json& client = json::member(json::member(version, "downloads"), "client");
  const auto url = json::string_member(client, "url");
  if (!url) return ok();
  return downloads::download_verified_file(
      env, {*url, jar, json::string_member(client, "sha1"), json::size_member(client, "size")},
      stop);
}

Result<nlohmann::json> download_game_version(VersionDownloadContext& ctx,
                                             const std::filesystem::path& game_root,
                                             const std::string& game_version,
                                             const std::string& loader) {
  // Both go into the tracker's item, which every later change sends whole:
  // refused past their bounds before it is made.
  QX_TRY(db::check_game_version(game_version));
  QX_TRY(db::check_download_loader(loader));
  const std::string item_id = "mc-version-" + game_version;
  ctx.tracker.start_download(ctx.app, item_id, "Minecraft " + game_version + " (" + loader + ")",
                             downloads::kProgressDone);
  auto result = install(ctx, game_root, game_version, loader, item_id);
  if (result.ok())
    ctx.tracker.set_download_status(ctx.app, item_id, "completed", std::nullopt);
  else
    ctx.tracker.fail_download(ctx.app, item_id, result.message());
  return result;
}

}  // namespace qx::minecraft
