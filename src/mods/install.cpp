/*
 * Installs a catalogue project into a profile's content folder and, for mods, every required
 * dependency it names. Installer::run first refuses mods on a vanilla profile and works out the
 * candidate game versions. It then takes keys from a stack until it is empty: resolve queries the
 * catalogue, chooses a build, queues that build's required dependencies and adds a plan entry.
 * install_plan downloads the plan through the transfer kit, dependencies before the root, under
 * the optional placement guard, whose refusal stops the whole call. Any dependency record left
 * without a file turns the result into an error.
 */
#include "mods/install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "downloads/file_transfer.h"
#include "downloads/transfer_limits.h"
#include "minecraft/versions/game_hosts.h"
#include "mods/catalogue_builds.h"
#include "mods/content_dir.h"
#include "mods/content_names.h"
#include "mods/download_guard.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/json/member.h"
#include "platform/text.h"

namespace qx::mods {

namespace {

using nlohmann::json;

using qx::json::find_member;
using qx::json::string_member;
using End = downloads::TransferOutcome::End;

// One pending lookup: key is a project id or slug, pinned is a version id taken from a dependency,
// and root marks the project the caller asked for.
struct Queued {
  std::string key;
  std::optional<std::string> pinned;
  bool root = false;
};

// Holds the state of one install call; it is built and run once by install_modrinth_project and
// borrows the profile and options, which must outlive it.
class Installer {
 public:
  Installer(http::Engine& engine, const db::ProfileRecord& profile, std::string_view slug,
            std::string_view kind, const InstallOptions& options)
      : profile_(profile),
        slug_(slug),
        kind_(kind),
        is_mod_(kind == "mod"),
        options_(options),
        client_(modrinth_client(engine, options.api)) {}

  Result<InstallReport> run() {
    if (is_mod_ && profile_.modLoader == "vanilla")
      return err("Switch profile to Fabric, Forge, or NeoForge before installing mods.");
    fetch_candidates();
    // The stack is last-in, first-out, so the Fabric API entry pushed below is resolved before the
    // requested project.
    std::vector<Queued> stack{{slug_, std::nullopt, true}};
    if (is_mod_ && profile_.modLoader == "fabric" &&
        !text::equals_ignore_ascii_case(slug_, kFabricApiSlug) &&
        !text::equals_ignore_ascii_case(slug_, kFabricApiId)) {
      // Recording Fabric API as a dependency means that if it gets no file, install_entry refuses
      // the root mod. A mod that lists it again is skipped by the records check in
      // queue_dependencies.
      records_.push_back({std::string(kFabricApiId), std::nullopt, std::nullopt});
      stack.push_back({std::string(kFabricApiId), std::nullopt, false});
    }
    while (!stack.empty()) {
      Queued item = std::move(stack.back());
      stack.pop_back();
      QX_TRY(resolve(item, stack));
    }
    install_plan();
    // The placement guard's sentence takes precedence over any dependency failures gathered so
    // far.
    if (gone_) return err(*gone_);
    const auto unresolved = unresolved_dependency_list(records_);
    if (unresolved.empty()) return std::move(report_);
    std::string text = "Required dependencies failed for '" + slug_ + "': ";
    // Two failures give text such as "...: A (pinned none), B (pinned v1)", followed by each
    // failure message after "; ".
    for (std::size_t i = 0; i < unresolved.size(); ++i) text += (i ? ", " : "") + unresolved[i];
    for (const auto& f : dependency_failures_) text += "; " + f;
    return err(std::move(text));
  }

 private:
  // note both logs through options_.log and records the text; quiet only records it in the report.
  void note(const std::string& text) {
    if (options_.log) options_.log("[mods] " + text);
    report_.skipped.push_back(text);
  }
  void quiet(const std::string& text) { report_.skipped.push_back(text); }

  Result<http::Response> get(const std::string& url) {
    // Blocks until the response arrives; each lookup in the resolve loop runs one after another.
    return client_.fetch(client_.get(url)).get();
  }

  void fetch_candidates() {
    const std::vector<std::string> candidates =
        options_.game_versions ? *options_.game_versions
                               : candidate_versions_for(client_.engine(), profile_, options_);
    // Compact JSON array; invalid UTF-8 in a version is replaced instead of making dump throw.
    game_versions_json_ = json(candidates).dump(-1, ' ', false, json::error_handler_t::replace);
  }

  std::string versions_url(const std::string& key) const {
    // Only mods are filtered by loader; other kinds are matched on game version alone.
    if (!is_mod_)
      return modrinth_url(options_.api.api_base, {"project", key, "version"},
                          {{"game_versions", game_versions_json_}});
    // Joined as plain text, like the catalogue expects a one-element JSON array.
    const std::string loaders = "[\"" + profile_.modLoader + "\"]";
    return modrinth_url(options_.api.api_base, {"project", key, "version"},
                        {{"game_versions", game_versions_json_}, {"loaders", loaders}});
  }

  // Keeps the pinned build only if it belongs to this project and fits the profile's game version,
  // loader and kind. Otherwise it returns nothing and the caller falls back to the filtered query.
  std::optional<json> fetch_pinned(const Queued& item) {
    auto r = get(modrinth_url(options_.api.api_base, {"version", *item.pinned}));
    if (r && r->success()) {
      auto body = read_catalogue_build(r->body, "error decoding response body");
      if (body &&
          pinned_version_matches(*body, item.key, profile_.mcVersion, profile_.modLoader, kind_))
        return std::move(*body);
    }
    note("Pinned version " + *item.pinned + " for " + item.key + " rejected (wrong project, MC " +
         profile_.mcVersion + ", loader " + profile_.modLoader +
         ", or beta/alpha build); using filtered query.");
    return std::nullopt;
  }

  // Only the requested project's failed query ends the whole call.
  Status resolve(const Queued& item, std::vector<Queued>& stack) {
    // Keys are lower-cased, so "Sodium" and "sodium" are resolved once; a repeat returns at once.
    if (!visited_.insert(text::to_lower(item.key)).second) return ok();
    std::optional<json> chosen;
    if (item.pinned) chosen = fetch_pinned(item);
    if (!chosen) {
      std::optional<std::string> failure;
      json body;
      auto r = get(versions_url(item.key));
      if (!r) {
        failure = "Failed to query Modrinth for '" + item.key + "': " + r.message();
      } else if (!r->success()) {
        failure = "Modrinth query for '" + item.key + "' failed with HTTP " +
                  modrinth_status_text(r->status);
      } else if (auto parsed = read_catalogue_builds(r->body, "error decoding response body");
                 !parsed) {
        failure = "Failed to read Modrinth versions for '" + item.key + "': " + parsed.message();
      } else {
        body = std::move(*parsed);
      }
      if (failure) {
        note(*failure);
        // A dependency's failure is only noted. Its record stays without a file, so run reports it
        // at the end and the root is not installed.
        if (item.root) return err(*failure);
        return ok();
      }
      chosen = pick_best_version(body, profile_.mcVersion);
      if (!chosen) {
        if (only_alpha_builds(body, profile_.mcVersion))
          note("Skipped '" + item.key + "': only beta/alpha builds exist for MC " +
               profile_.mcVersion + "; no stable release installed.");
        else
          note("No exact " + profile_.mcVersion + " build for " + item.key +
               "; skipped incompatible " + major_minor(profile_.mcVersion) + " build.");
        return ok();
      }
    }
    // Dependencies are queued before the file check, so a build without a usable file still pulls
    // in what it requires.
    if (is_mod_) queue_dependencies(*chosen, stack);
    auto file = primary_file(*chosen);
    if (!file) {
      note("No downloadable file for '" + item.key + "' on MC " + profile_.mcVersion);
      return ok();
    }
    plan_.push_back({item.key, std::move(*chosen), item.root, std::move(*file)});
    return ok();
  }

  void queue_dependencies(const json& version, std::vector<Queued>& stack) {
    const json* deps = find_member(version, "dependencies");
    if (deps == nullptr || !deps->is_array()) return;
    for (const auto& dep : *deps) {
      if (string_member(dep, "dependency_type") != "required") continue;
      std::optional<std::string> pinned = string_member(dep, "version_id");
      std::optional<std::string> key = string_member(dep, "project_id");
      // A dependency given only by version id uses that id as its key as well as its pin.
      if (!key) key = pinned;
      if (!key) continue;
      // Skips keys already resolved or already recorded, so only the first pin seen for a project
      // is used.
      if (visited_.count(text::to_lower(*key))) continue;
      if (std::any_of(records_.begin(), records_.end(), [&](const DependencyRecord& r) {
            return text::equals_ignore_ascii_case(r.project_key, *key);
          }))
        continue;
      records_.push_back({*key, pinned, std::nullopt});
      stack.push_back({*key, pinned, false});
    }
  }

  // Runs `work` under the placement guard; its refusal ends the install.
  void guarded(const std::function<Status()>& work) {
    // reached tells a refusal by the guard apart from a failure inside work. Only a refusal, where
    // work never ran, sets gone_.
    bool reached = false;
    const auto run = [&] {
      reached = true;
      return work();
    };
    const Status s = options_.placement ? options_.placement(run) : run();
    if (!s.ok() && !reached) gone_ = s.message();
  }

  void install_plan() {
    std::filesystem::path dir;
    // If the guard refuses here, dir stays empty and the loop below returns before its first
    // entry.
    guarded([&] {
      dir = content_dir(profile_, kind_);
      return ok();
    });
    // Dependencies come first so that the root's check below sees what became of each of them.
    for (const PlanEntry* entry : order_install_plan(plan_)) {
      if (gone_) return;
      install_entry(dir, *entry);
    }
  }

  void install_entry(const std::filesystem::path& dir, const PlanEntry& entry) {
    // to_stderr is true for checks that keep a file from being trusted, so those are also logged;
    // every failure of a dependency is also kept for run's error text.
    auto fail = [&](const std::string& text, bool to_stderr) {
      if (to_stderr)
        note(text);
      else
        quiet(text);
      if (!entry.root) dependency_failures_.push_back(text);
    };
    if (entry.root && !unresolved_dependency_list(records_).empty()) {
      note("Root mod '" + slug_ + "' not installed: required dependencies failed.");
      return;
    }
    const auto name = string_member(entry.file, "filename");
    // The name is joined to dir below, so it must pass is_plain_file_name.
    if (!name || !is_plain_file_name(*name))
      return fail("Missing filename for '" + entry.project_key + "'", false);
    const auto url = string_member(entry.file, "url");
    if (!url) return fail("Missing download URL for '" + *name + "'", false);
    if (!url->starts_with("https://"))
      return fail("Blocked non-HTTPS download for '" + *name + "'", true);
    std::optional<std::string> sha1;
    if (const json* hashes = find_member(entry.file, "hashes"))
      sha1 = string_member(*hashes, "sha1");
    // Without a published digest nothing tells a good file from a tampered one.
    if (!sha1) return fail("Missing SHA-1 for '" + *name + "', file not installed", true);

    const std::filesystem::path target = dir / *name;
    std::error_code ec;
    // symlink_status looks at the entry itself and does not follow a link. If the status cannot be
    // read, ec is set and the file is downloaded without checking what is there.
    if (std::filesystem::symlink_status(target, ec).type() !=
            std::filesystem::file_type::not_found &&
        !ec) {
      auto present = file_digest_hex(DigestKind::Sha1, target.string());
      if (!present) {
        note("Cannot verify existing '" + *name + "': " + present.message() + "; re-downloading");
      } else if (sha1_hex_matches(*present, sha1)) {
        quiet(*name + " already present");
        if (!entry.root) mark_dependency_installed(records_, entry.project_key, *name);
        return;
      }
      note("Existing '" + *name + "' failed SHA-1 verification; re-downloading");
    }

    // Through the transfer kit: a unique temporary file beside the target,
    // renamed over it only when the size and the digest match, so concurrent
    // installs of one file never expose half of it.
    downloads::FileTransfer file;
    file.target = target;
    file.size = qx::json::size_member(entry.file, "size");
    file.cap = downloads::kCatalogueFileCap;
    file.hash = DigestKind::Sha1;
    file.expected_digest = sha1;
    // The same test checks the download address and names the refused part in the Refused message.
    const auto trusted = [this](std::string_view u) {
      return is_trusted_download_url(u, options_.allowlist);
    };
    file.allowed_url = trusted;
    // Placing the file goes through guarded; if the guard refuses, the profile's removal is
    // reported instead of the placement's own status.
    if (options_.placement)
      file.place_under = [this](const std::function<Status()>& place) {
        Status placed = ok();
        guarded([&] {
          placed = place();
          return placed;
        });
        return gone_ ? Status(err(*gone_)) : placed;
      };
    const downloads::TransferOutcome got =
        downloads::transfer_to_file(client_.engine(), client_.get(*url), std::move(file));
    // Set when the guard refused during placement; the entry gets no message of its own.
    if (gone_) return;  // the install ends with the guard's sentence
    // Every ending except Complete returns through fail, so the lines after the switch run only
    // for a finished, verified file.
    switch (got.end) {
      case End::Complete:
        break;
      case End::NoAnswer:
        return fail("Failed to download '" + *name + "': " + got.error, false);
      case End::HttpStatus:
        return fail(
            "HTTP " + modrinth_status_text(got.status) + " while downloading '" + *name + "'",
            false);
      case End::Interrupted:
      case End::Cancelled:
        return fail("Failed to read '" + *name + "': " + got.error, false);
      case End::Refused:
        return fail("Blocked download of '" + *name + "' " +
                        (got.url == *url ? "from " : "redirected to ") +
                        http::refused_part_text(got.url, trusted)
                            .value_or("untrusted host " + http::url_host(got.url)),
                    true);
      case End::TooLarge:
      case End::Short:
        return fail("Size mismatch for '" + *name + "', file not installed", true);
      case End::DigestMismatch:
        return fail("SHA-1 mismatch for '" + *name + "', file not installed", true);
      case End::WriteFailed:
      case End::PlaceFailed:
        return fail("Failed to write '" + *name + "': " + got.error, true);
    }
    report_.installed.push_back(*name);
    if (!entry.root) mark_dependency_installed(records_, entry.project_key, *name);
  }

  const db::ProfileRecord& profile_;
  std::string slug_;
  std::string kind_;
  bool is_mod_;
  const InstallOptions& options_;
  http::Client client_;
  std::string game_versions_json_;
  std::unordered_set<std::string> visited_;
  std::vector<DependencyRecord> records_;
  std::vector<PlanEntry> plan_;
  std::vector<std::string> dependency_failures_;
  InstallReport report_;
  // The placement guard's refusal: the profile went away.
  std::optional<std::string> gone_;
};

}  // namespace

// ordered_json keeps "installed" before "skipped" in the output.
nlohmann::ordered_json to_json(const InstallReport& report) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["installed"] = report.installed;
  j["skipped"] = report.skipped;
  return j;
}

void log_to_stderr(std::string_view line) {
  std::string out(line);
  out += '\n';
  // Writes the line and its newline in one call.
  std::fwrite(out.data(), 1, out.size(), stderr);
}

// Any failure (no answer, an HTTP error, a body that is not a JSON object) falls back to just the
// profile's own game version.
std::vector<std::string> candidate_versions_for(http::Engine& engine,
                                                const db::ProfileRecord& profile,
                                                const InstallOptions& options) {
  const http::Client client = modrinth_client(engine, options.api);
  // An empty manifest_url means the game's default version manifest.
  const std::string manifest =
      options.manifest_url.empty() ? minecraft::kVersionManifestUrl : options.manifest_url;
  http::Request request = client.get(manifest);
  request.redirect_allowed = nullptr;  // the manifest's own host, not the catalogue's
  request.max_body_bytes = downloads::kVersionManifestCap;
  if (auto r = client.fetch(std::move(request)).get(); r && r->success()) {
    if (auto body = r->json(); body && body->is_object())
      return candidate_game_versions(profile.mcVersion, qx::json::member(*body, "versions"));
  }
  return {profile.mcVersion};
}

bool placement_allowed(const InstallOptions& options) {
  // With no guard set, placement is allowed; otherwise it runs the guard around work that does
  // nothing and reports whether the guard agreed.
  return !options.placement || options.placement([] { return ok(); }).ok();
}

Result<InstallReport> install_modrinth_project(http::Engine& engine,
                                               const db::ProfileRecord& profile,
                                               std::string_view slug, std::string_view kind,
                                               const InstallOptions& options) {
  return Installer(engine, profile, slug, kind, options).run();
}

// Returns the first file flagged primary as true, otherwise the first file, and nothing when
// "files" is missing, not an array or empty.
std::optional<json> primary_file(const json& version) {
  const json* files = find_member(version, "files");
  if (files == nullptr || !files->is_array() || files->empty()) return std::nullopt;
  for (const auto& f : *files) {
    const json* primary = find_member(f, "primary");
    if (primary != nullptr && primary->is_boolean() && primary->get<bool>()) return f;
  }
  return files->front();
}

bool sha1_hex_matches(std::string_view computed_hex, const std::optional<std::string>& expected) {
  // No expected digest counts as a match; install_entry refuses a file before this can happen.
  if (!expected) return true;
  // Hex is compared without regard to case, so "AB12" matches "ab12".
  return text::equals_ignore_ascii_case(computed_hex, *expected);
}

bool sha1_matches(std::string_view data, const std::optional<std::string>& expected) {
  if (!expected) return true;
  return sha1_hex_matches(sha1_hex(data), expected);
}

// Keeps the plan's order within each group. The pointers point into plan and stay valid only while
// plan is not changed.
std::vector<const PlanEntry*> order_install_plan(const std::vector<PlanEntry>& plan) {
  std::vector<const PlanEntry*> out;
  for (const auto& e : plan)
    if (!e.root) out.push_back(&e);
  for (const auto& e : plan)
    if (e.root) out.push_back(&e);
  return out;
}

// Each record without an installed file is given as "key (pinned id)", or "(pinned none)" when it
// has no pin.
std::vector<std::string> unresolved_dependency_list(const std::vector<DependencyRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records)
    if (!r.installed_file)
      out.push_back(r.project_key + " (pinned " + r.pinned_version.value_or("none") + ")");
  return out;
}

}  // namespace qx::mods
