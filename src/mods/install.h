#pragma once
// The installer of single catalogue projects: "mods_install", the optimisation
// pack and the performance presets all come through `install_modrinth_project`.
//
//   mods::InstallOptions options;                 // catalogue address, time-outs, log
//   auto report = mods::install_modrinth_project(engine, profile, "sodium", "mod", options);
//   if (!report) return err(report.message());    // the sentence the page shows
//   // report->installed: file names written; report->skipped: every note, in order
//
// Resolution asks the catalogue for the requested project and, for a mod, each
// required dependency (depth-first, each project once; on a Fabric profile the
// Fabric API always comes first). Installation then writes dependencies before
// the requested project into `content_dir(profile, kind)`. Each file is checked
// against the catalogue's SHA-1 before it replaces anything: the body streams
// into a unique temporary file beside its target and is renamed over it only
// when the digest matched, so concurrent installs of one file never expose half
// of it. A file without a published SHA-1 is refused. Once the placement guard
// refuses (the profile was removed), nothing more is written.
//
// Blocking: call it from a task thread (never the engine thread). Requests go
// one at a time through the shared engine. Several calls may run at once, also
// for one profile; each keeps its own state.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/profile_record.h"
#include "db/profile_update.h"
#include "mods/download_guard.h"
#include "mods/modrinth_api.h"
#include "mods/version_choice.h"
#include "platform/http/http.h"
#include "platform/result.h"

namespace qx::mods {

struct InstallReport {
  std::vector<std::string> installed;  // file names written, in order
  std::vector<std::string> skipped;    // every note and failure, in order
};
// {"installed": [...], "skipped": [...]}
nlohmann::ordered_json to_json(const InstallReport& report);

// Receives each "[mods] ..." line, without a line end.
using ModsLogSink = std::function<void(std::string_view line)>;
// Writes the line and a line end to standard error.
void log_to_stderr(std::string_view line);

struct InstallOptions {
  ModrinthSettings api;
  // Where the candidate game versions come from; a failure here is silent.
  std::string manifest_url;  // empty: the game's own version manifest
  ModsLogSink log = log_to_stderr;
  // The game versions a build may list, when the caller already has them (a
  // pack deploy asks once for all its mods); none: asked of the manifest.
  std::optional<std::vector<std::string>> game_versions;
  // Where a file's download may be redirected to.
  DownloadAllowlist allowlist = DownloadAllowlist::standard(SiteConfig::from_build());
  // Wraps the content folder's creation and each file's placement: a command
  // for a stored profile passes db::profile_placement_guard, so that nothing
  // lands in the folder of a profile removed meanwhile. Its refusal ends the
  // install with its sentence. Empty: unguarded.
  db::PlacementGuard placement;
};

// Whether `options.placement` still lets files be placed (always without one).
bool placement_allowed(const InstallOptions& options);

inline constexpr std::string_view kFabricApiId = "P7dR8mSH";
inline constexpr std::string_view kFabricApiSlug = "fabric-api";

Result<InstallReport> install_modrinth_project(http::Engine& engine,
                                               const db::ProfileRecord& profile,
                                               std::string_view slug, std::string_view kind,
                                               const InstallOptions& options = {});

// ---- the pieces, also used by the optimisation pack and tests ----

// The profile's game version and the nearby ones a build may list, from the
// game's version manifest; the profile's version alone when it cannot be read.
std::vector<std::string> candidate_versions_for(http::Engine& engine,
                                                const db::ProfileRecord& profile,
                                                const InstallOptions& options);

// The first file marked "primary": true, else the first file; none without files.
std::optional<nlohmann::json> primary_file(const nlohmann::json& version);
// True without an expected digest; otherwise SHA-1 of `data` equals it, ASCII
// case ignored, nothing trimmed.
bool sha1_matches(std::string_view data, const std::optional<std::string>& expected);
// The same for a digest already computed (lower-case hex).
bool sha1_hex_matches(std::string_view computed_hex, const std::optional<std::string>& expected);

struct PlanEntry {
  std::string project_key;
  nlohmann::json version;
  bool root = false;
  nlohmann::json file;
};
// Dependencies first, then the requested project, each group in plan order.
std::vector<const PlanEntry*> order_install_plan(const std::vector<PlanEntry>& plan);
// "KEY (pinned ID)" or "KEY (pinned none)" for each record without a file.
std::vector<std::string> unresolved_dependency_list(const std::vector<DependencyRecord>& records);

}  // namespace qx::mods
