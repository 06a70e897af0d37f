/*
 * Deploys the pack to a Fabric profile in four stages. First, under the placement guard, the
 * companion mod and the performance configs are written. Next, a pool of worker threads installs
 * the pack list, each thread pulling the next slug under one mutex and appending its result to a
 * shared vector. Then each finished core slug is checked against its stable catalogue build, and
 * outdated jars of that mod may be deleted. Last, the marker is written. The name tokenizer and
 * jar matcher let that check tell which core mod an existing jar belongs to.
 */
#include "mods/optimization_pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "minecraft/tuning/companion_mod.h"
#include "minecraft/tuning/perf_mod_configs.h"
#include "mods/catalogue_builds.h"
#include "mods/content_names.h"
#include "mods/version_choice.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qx::mods {

namespace {

using nlohmann::json;

// A linear search of the four core slugs, using exact, case-sensitive comparison.
bool is_core_slug(std::string_view slug) {
  return std::find(std::begin(kCorePackMods), std::end(kCorePackMods), slug) !=
         std::end(kCorePackMods);
}

// Comparing sizes first skips the lower-casing whenever the lengths differ.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

// Present when its metadata can be read, whatever kind of entry it is.
bool marker_present(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link or a folder under the marker name still
  // counts. The pack is then skipped unless forced.
  return ::lstat(path.c_str(), &st) == 0;
}

// The stable file of one core mod: its name and expected SHA-1.
struct StableFile {
  std::string filename;
  std::string sha1;
};

// Asks the catalogue for the slug's versions, filtered to the profile's exact game version and
// loader. It takes the best version and its primary file and returns that file's name and SHA-1.
// Each missing piece becomes an error naming the slug.
Result<StableFile> resolve_stable_file(http::Engine& engine, const db::ProfileRecord& profile,
                                       std::string_view slug, const ModrinthSettings& api) {
  http::Client client = modrinth_client(engine, api);
  // The array texts are built as they stand, not JSON-escaped.
  const std::string versions = "[\"" + profile.mcVersion + "\"]";
  const std::string loaders = "[\"" + profile.modLoader + "\"]";
  const std::string url = modrinth_url(api.api_base, {"project", slug, "version"},
                                       {{"game_versions", versions}, {"loaders", loaders}});
  auto answer = client.fetch(client.get(url)).get();
  if (!answer) return err(answer.message());
  // A non-success status is reported with its text, for example "failed with HTTP 404 Not Found".
  if (!answer->success())
    return err("Modrinth query for '" + std::string(slug) + "' failed with HTTP " +
               modrinth_status_text(answer->status));
  const json body = QX_TRY(read_catalogue_builds(answer->body, "error decoding response body"));
  auto best = pick_best_version(body, profile.mcVersion);
  if (!best)
    return err("No stable exact-" + profile.mcVersion + " build for '" + std::string(slug) + "'");
  auto file = primary_file(*best);
  if (!file) return err("No downloadable stable file for '" + std::string(slug) + "'");
  const auto name = file->find("filename");
  if (name == file->end() || !name->is_string())
    return err("Missing filename for '" + std::string(slug) + "'");
  const auto hashes = file->find("hashes");
  // Each test guards the next: a missing or non-object hashes member, or a non-text sha1, fails
  // before the member is read.
  if (hashes == file->end() || !hashes->is_object() || !hashes->contains("sha1") ||
      !(*hashes)["sha1"].is_string())
    return err("Missing SHA-1 for '" + std::string(slug) + "'");
  return StableFile{name->get<std::string>(), (*hashes)["sha1"].get<std::string>()};
}

}  // namespace

// The loop runs one past the end so that the last piece is flushed by the same branch as a
// separator. Empty pieces from leading or doubled separators are dropped. For example,
// "sodium-fabric-0.6.13+mc1.21.11" gives sodium, fabric, 0, 6, 13, mc1, 21, 11.
std::vector<std::string> split_jar_name_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+' || text[i] == '-' || text[i] == '.') {
      if (i > start) out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Each core slug, split at '-', must equal the leading tokens of the lower-cased stem. The token
// after them must be "fabric", start with "mc", or start with a digit.
std::optional<std::string> match_core_mod_jar(std::string_view file_name) {
  if (!file_name.ends_with(".jar")) return std::nullopt;
  const std::string stem = text::to_lower(file_name.substr(0, file_name.size() - 4));
  const auto tokens = split_jar_name_tokens(stem);
  std::optional<std::string> best;
  for (std::string_view slug : kCorePackMods) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= slug.size(); ++i) {
      if (i == slug.size() || slug[i] == '-') {
        parts.emplace_back(slug.substr(start, i - start));
        start = i + 1;
      }
    }
    // Strictly more tokens than slug parts are required so that a token follows the slug. A jar
    // named just the slug, such as "sodium.jar", matches nothing.
    if (parts.size() >= tokens.size()) continue;
    if (!std::equal(parts.begin(), parts.end(), tokens.begin())) continue;
    const std::string& next = tokens[parts.size()];
    // next is never empty because the split drops empty pieces, so next[0] exists. For example, in
    // "sodium-extra-0.6.jar" the slug "sodium" is followed by "extra" and fails, while
    // "sodium-extra" is followed by "0" and matches.
    const bool follows = text::to_lower_ascii(next) == "fabric" || next.starts_with("mc") ||
                         (next[0] >= '0' && next[0] <= '9');
    if (!follows) continue;
    // The comparison is strict, so between slugs of equal length the one earlier in kCorePackMods
    // is kept.
    if (!best || slug.size() > best->size()) best = std::string(slug);
  }
  return best;
}

std::vector<std::string> pack_mod_list(std::string_view preset, std::uint32_t cpu_count) {
  std::vector<std::string> list(std::begin(kOptimizationPackV2Mods),
                                std::end(kOptimizationPackV2Mods));
  // An empty preset never adds c2me, whatever the processor count, and "low-end" is compared
  // exactly.
  if (!preset.empty() && preset != "low-end" && cpu_count >= 6) list.emplace_back(kC2meSlug);
  return list;
}

// The slug is moved into the result only after the install call, because the call borrows its
// text.
std::pair<std::string, Result<InstallReport>> mod_install_task(http::Engine& engine,
                                                               const db::ProfileRecord& profile,
                                                               std::string slug,
                                                               const PackOptions& options) {
  if (options.installer) {
    auto outcome = options.installer(profile, slug);
    return {std::move(slug), std::move(outcome)};
  }
  auto outcome = install_modrinth_project(engine, profile, slug, "mod", options.install);
  return {std::move(slug), std::move(outcome)};
}

// The folder is left untouched unless the stable jar is already present as a regular file whose
// SHA-1 matches the catalogue's. Only then are the other jars matched to this slug deleted. Every
// outcome adds a note, except an unreadable folder, which ends silently.
void ensure_stable_core_jar(http::Engine& engine, const db::ProfileRecord& profile,
                            const std::filesystem::path& mods_dir, std::string_view slug,
                            std::vector<std::string>& skipped, const ModrinthSettings& api) {
  auto stable = resolve_stable_file(engine, profile, slug, api);
  if (!stable) {
    skipped.push_back("Could not resolve stable " + std::string(slug) +
                      " build: " + stable.message());
    return;
  }
  const std::string& filename = stable->filename;
  bool verified = false;
  // A file name that is_plain_file_name rejects is never looked up and counts as unverified.
  if (is_plain_file_name(filename)) {
    // Only a regular file counts; a link or folder under the stable name does not.
    struct stat st {};
    const auto path = mods_dir / filename;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      auto digest = file_digest_hex(DigestKind::Sha1, path.string());
      verified = digest && sha1_hex_matches(*digest, stable->sha1);
    }
  }
  if (!verified) {
    skipped.push_back("Stable " + std::string(slug) + " jar '" + filename +
                      "' is missing or failed SHA-1 verification; existing jars kept.");
    return;
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(mods_dir, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    // is_regular_file follows links, so the separate link test is what excludes links pointing at
    // regular files.
    if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
    const std::string name = text::lossy_utf8(it->path().filename().native());
    // The stable jar itself is kept; its name is compared ignoring ASCII case.
    if (!name.ends_with(".jar") || ascii_iequal(name, filename)) continue;
    auto owner = match_core_mod_jar(name);
    // A jar is removed only when this slug is its longest matching core slug. So "sodium-extra-…"
    // jars survive while "sodium" is being held.
    if (!owner || *owner != slug) continue;
    std::error_code rm;
    // remove returning false with no error means the file was already gone, which is reported as
    // "not found".
    if (std::filesystem::remove(it->path(), rm) && !rm) {
      std::string line = "Removed outdated " + std::string(slug) + " jar '" + name;
      line += "'; using stable '" + filename + "'.";
      skipped.push_back(std::move(line));
    } else {
      std::string line = "Could not remove outdated jar '" + name + "': ";
      line += rm ? rm.message() : std::string("not found");
      skipped.push_back(std::move(line));
    }
  }
}

InstallReport deploy_optimization_pack(http::Engine& engine, const db::ProfileRecord& profile,
                                       bool force, const PackOptions& options) {
  InstallReport report;
  // Profiles with any other loader get an empty report, and nothing is written.
  if (profile.modLoader != "fabric") return report;
  const std::filesystem::path game_dir(profile.gameDir);
  const auto marker = game_dir / std::string(kPackMarkerName);
  const bool skip_pack = marker_present(marker) && !force;
  const auto mods_dir = game_dir / "mods";
  const std::uint32_t cpus = options.cpu_count.value_or(minecraft::machine_cpu_count());
  // A processor count of 0 becomes 4 for both the list and the configs. For example, 8 processors
  // with a non-empty preset other than "low-end" gives 16 slugs.
  auto list = pack_mod_list(profile.optimizationPreset, cpus == 0 ? 4 : cpus);
  // The folder's own files, while the placement guard allows: a profile
  // removed meanwhile gets no folder and no files.
  const auto guarded = [&](const std::function<Status()>& work) {
    // Without a placement guard, the work runs directly.
    return options.install.placement ? options.install.placement(work) : work();
  };
  const Status started = guarded([&] {
    (void)fs::create_dirs(mods_dir);
    if (auto companion = minecraft::deploy_companion_mod(profile))
      report.installed.push_back(*companion);
    minecraft::write_performance_mod_configs(profile, profile.optimizationPreset,
                                             cpus == 0 ? 4 : cpus);
    return ok();
  });
  // A refusing guard stops the deploy before any catalogue request, and its message is the only
  // note.
  if (!started.ok()) {
    report.skipped.push_back(started.message());
    return report;
  }
  // The list is cleared only after the companion and configs are written, so those are refreshed
  // on every call even when the pack is skipped.
  if (skip_pack) list.clear();

  // The game versions every install asks for, read once for the whole pack.
  PackOptions shared = options;
  // Versions are fetched only when catalogue installs will run and the caller supplied none. A
  // replacing installer never needs them.
  if (!list.empty() && !shared.installer && !shared.install.game_versions)
    shared.install.game_versions = candidate_versions_for(engine, profile, shared.install);

  // Workers take the next slug in list order, so at most six installs are in
  // flight and a new one starts as soon as one finishes. Results are kept in
  // the order the installs finished.
  std::mutex mu;
  std::size_t next = 0;
  std::vector<std::pair<std::string, Result<InstallReport>>> finished;
  auto worker = [&] {
    for (;;) {
      std::string slug;
      {
        std::lock_guard lock(mu);
        // The index is read and advanced under the lock, so each slug is taken by exactly one
        // worker.
        if (next >= list.size()) return;
        slug = list[next++];
      }
      // Removed meanwhile: the installs left would only ask the catalogue.
      if (!placement_allowed(shared.install)) return;
      auto done = mod_install_task(engine, profile, std::move(slug), shared);
      std::lock_guard lock(mu);
      finished.push_back(std::move(done));
    }
  };
  {
    // jthread joins on destruction, so leaving this block waits for every worker before finished
    // is read.
    std::vector<std::jthread> workers;
    const std::size_t n = std::min(kPackInstallConcurrency, list.size());
    workers.reserve(n);
    // If thread creation fails partway, the threads already started still drain the whole list.
    // Only when none started does the calling thread run the worker itself.
    try {
      for (std::size_t i = 0; i < n; ++i) workers.emplace_back(worker);
    } catch (const std::system_error&) {
      // The deploy never fails: with no thread to spare, this one does the work.
      if (workers.empty()) worker();
    }
  }

  // A failed install adds nothing to the report. When the pack is skipped, finished is empty, so
  // no core jar is checked either.
  for (auto& [slug, outcome] : finished) {
    if (outcome) {
      report.installed.insert(report.installed.end(), outcome->installed.begin(),
                              outcome->installed.end());
      report.skipped.insert(report.skipped.end(), outcome->skipped.begin(), outcome->skipped.end());
    }
    if (is_core_slug(slug) && placement_allowed(options.install))
      ensure_stable_core_jar(engine, profile, mods_dir, slug, report.skipped, options.install.api);
  }

  const Status marked = guarded([&]() -> Status {
    // The marker ("v2") is written only after an install pass that produced at least one entry. A
    // failure to write it is ignored.
    if (!skip_pack && (!report.installed.empty() || !report.skipped.empty()))
      (void)fs::write_file_atomic(marker, "v2");
    return ok();
  });
  if (!marked.ok()) report.skipped.push_back(marked.message());
  return report;
}

}  // namespace qx::mods
