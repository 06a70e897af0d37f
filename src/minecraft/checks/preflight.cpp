/*
 * Decides from file names alone which known mod conflicts a Fabric profile's mods folder has, and
 * builds each warning from a fixed template. analyze_preflight lists the folder and matches the
 * lower-cased names against substrings. fix_preflight_issues runs that analysis again and renames
 * the files of the chosen issues to "<name>.disabled", never over an existing file.
 * ignore_preflight_issues and reset_preflight_ignores write "1" or "0" under preflight_ignore_key
 * for the ids in kPreflightIds. No call keeps state for the next, so every call lists the folder
 * again.
 */
#include "minecraft/checks/preflight.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "db/kv_keys.h"
#include "minecraft/checks/dir_names.h"
#include "minecraft/checks/loader_support.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qx::minecraft {
namespace {

// Shared by the three VulkanMod issue builders, so all three offer the same choice.
constexpr const char* kContinueWithoutVulkan = "Continue without Vulkan";

using text::contains;

// True when any needle occurs in the haystack; an empty needle list gives false.
bool contains_any(std::string_view haystack, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return contains(haystack, n); });
}

// An enabled archive: its spelling on disk and its ASCII-lower-cased form.
struct Archive {
  std::string name;
  std::string lower;
};

// The enabled ".jar" names of the mods folder (any case of the suffix), in byte order.
std::vector<Archive> enabled_archives(const fs::Path& mods_dir) {
  std::vector<Archive> archives;
  // A listing that fails counts as an empty folder, which raises no issues. Names that are not
  // valid UTF-8 are skipped.
  for (std::string& name : list_dir_names(mods_dir).value_or(std::vector<std::string>{})) {
    if (!text::is_valid_utf8(name)) continue;
    std::string lower = text::to_lower_ascii(name);
    // The suffix is tested on the lower-cased form, so "Mod.JAR" counts. "x.jar.disabled" does not
    // end in ".jar", so disabled archives never take part.
    if (!text::ends_with(lower, ".jar")) continue;
    archives.push_back({std::move(name), std::move(lower)});
  }
  // Sorting by the on-disk spelling makes every file list in an issue independent of the folder's
  // listing order.
  std::sort(archives.begin(), archives.end(),
            [](const Archive& a, const Archive& b) { return a.name < b.name; });
  return archives;
}

// Tests the lower-cased name but returns the on-disk spelling, keeping the sorted order.
template <typename Pred>
std::vector<std::string> names_where(const std::vector<Archive>& archives, Pred pred) {
  std::vector<std::string> out;
  for (const Archive& a : archives)
    if (pred(a.lower)) out.push_back(a.name);
  return out;
}

// For example {"a.jar", "b.jar"} with ", " gives "a.jar, b.jar"; an empty list gives "".
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// The files passed in become the issue's disable_files, the list that fix_preflight_issues
// renames.
db::PreflightIssue vulkan_meteor(std::vector<std::string> files) {
  return {"vulkan-meteor",
          "critical",
          "VulkanMod will not work with Meteor Client",
          "VulkanMod replaces Minecraft's renderer and cannot compile Meteor Client's shaders. The "
          "game usually opens a blank red window or crashes while loading resources.",
          {"Continue without VulkanMod (it is only renamed to .disabled, not deleted).",
           "Or remove Meteor Client from the Mods tab if you want to keep VulkanMod.",
           "For more FPS without Vulkan, use Sodium + Lithium + FerriteCore."},
          kContinueWithoutVulkan,
          std::move(files)};
}

db::PreflightIssue vulkan_shader_mods(std::vector<std::string> files) {
  return {"vulkan-shader-mods",
          "warning",
          "Shader mods do not work with VulkanMod",
          "Iris/Oculus shader packs need the OpenGL renderer. With VulkanMod installed they will "
          "not load and can crash the game on start.",
          {"Continue without VulkanMod to use shaders.",
           "Or disable Iris/Oculus in the Mods tab if you prefer VulkanMod."},
          kContinueWithoutVulkan,
          std::move(files)};
}

db::PreflightIssue vulkan_sodium(std::vector<std::string> files) {
  return {"vulkan-sodium",
          "critical",
          "VulkanMod and Sodium cannot run together",
          "Both mods replace the renderer. Having both installed causes mixin conflicts and "
          "startup crashes.",
          {"Continue without VulkanMod and keep Sodium (recommended, most compatible).",
           "Or remove Sodium and Sodium Extra from the Mods tab to use VulkanMod only."},
          kContinueWithoutVulkan,
          std::move(files)};
}

// Here the OptiFine side is what gets disabled; Sodium stays.
db::PreflightIssue optifine_sodium(std::vector<std::string> files) {
  return {"optifine-sodium",
          "critical",
          "OptiFine and Sodium are incompatible",
          "OptiFine and Sodium both rewrite rendering code, so Fabric stops with a mixin error.",
          {"Continue without OptiFine/OptiFabric and use Sodium + Iris instead."},
          "Continue without OptiFine",
          std::move(files)};
}

db::PreflightIssue newer_minecraft_mods(const std::string& mc_version,
                                        std::vector<std::string> files) {
  // Braced initialisers run left to right, so join reads files before the last member takes them;
  // the message names exactly the files a fix would disable.
  return {"newer-minecraft-mods",
          "critical",
          "Mods built for a newer Minecraft version",
          "These files look like Minecraft 26.x builds and will crash on " + mc_version + ": " +
              join(files, ", ") + ".",
          {"Continue without them, or reinstall a 1.21.11 build from the Mods tab."},
          "Continue without these mods",
          std::move(files)};
}

db::PreflightIssue loader_unsupported(const std::string& loader, const std::string& mc_version) {
  // It has no action label and no files, so fixing this id renames nothing.
  return {"loader-unsupported",
          "warning",
          loader + " is not supported",
          "Quarrix Client cannot start " + loader + " yet. This profile starts plain Minecraft " +
              mc_version + " without it, so mods made for " + loader + " will not load.",
          {"Create a Fabric profile in the Profiles tab to play with mods.",
           "Or continue to play this profile as plain Minecraft."},
          std::nullopt,
          {}};
}

db::PreflightIssue fabric_api_missing() {
  // It has no files, so only ignoring it removes it.
  return {"fabric-api-missing",
          "warning",
          "Fabric API is missing",
          "Most Fabric mods need Fabric API. Without it the game can stop on startup with a "
          "missing class error.",
          {"Open the Mods tab, search \"Fabric API\" and install it for 1.21.11.",
           "Ignore this warning if none of your mods require it."},
          std::nullopt,
          {}};
}

fs::Path mods_dir_of(const db::ProfileRecord& profile) {
  return fs::Path(profile.gameDir) / "mods";
}

}  // namespace

std::string preflight_ignore_key(std::string_view id) {
  return std::string(db::kv::kPreflightIgnorePrefix) + std::string(id);
}

std::vector<db::PreflightIssue> analyze_preflight(const db::ProfileRecord& profile) {
  std::vector<db::PreflightIssue> issues;
  // An unsupported loader yields that single warning, and the mods folder is not read at all.
  if (const auto loader = unsupported_loader(profile)) {
    issues.push_back(loader_unsupported(*loader, profile.mcVersion));
    return issues;
  }
  // Any other loader, vanilla included, gets no warnings.
  if (profile.modLoader != "fabric") return issues;
  const std::vector<Archive> archives = enabled_archives(mods_dir_of(profile));
  if (archives.empty()) return issues;

  // Only "vulkanmod" marks VulkanMod as present. vulkan_files also takes the "not-enough-vulkan"
  // names, so those are disabled along with VulkanMod but never raise an issue on their own.
  const bool vulkan_present = std::any_of(archives.begin(), archives.end(), [](const Archive& a) {
    return contains(a.lower, "vulkanmod");
  });
  const auto vulkan_files = names_where(archives, [](std::string_view n) {
    return contains_any(n, {"vulkanmod", "not-enough-vulkan", "notenoughvulkan"});
  });
  const auto meteor_files =
      names_where(archives, [](std::string_view n) { return contains(n, "meteor-client"); });
  const auto shader_files = names_where(archives, [](std::string_view n) {
    return contains_any(n, {"iris", "oculus"});
  });
  const bool sodium_present = std::any_of(archives.begin(), archives.end(), [](const Archive& a) {
    // A name that holds both "sodium" and "vulkan" does not count as Sodium.
    return contains(a.lower, "sodium") && !contains(a.lower, "vulkan");
  });
  const auto optifine_files = names_where(archives, [](std::string_view n) {
    return contains_any(n, {"optifine", "optifabric"});
  });
  const std::string_view mc = profile.mcVersion;
  std::vector<std::string> newer_files;
  // Skipped when the profile is itself on a 26 line. Example: profile "1.21.11" with
  // "foo+26.1.jar" matches "+26." and is listed.
  if (!text::starts_with(mc, "26.") && !text::starts_with(mc, "1.26."))
    newer_files = names_where(archives, [](std::string_view n) {
      return contains_any(n, {"+26.", "-26.", "_26.", "mc26"});
    });
  const bool fabric_api_present =
      std::any_of(archives.begin(), archives.end(),
                  [](const Archive& a) { return contains(a.lower, "fabric-api"); });

  // Issues are pushed in kPreflightIds order. All three Vulkan issues carry the same vulkan_files,
  // so one file can appear under several of them.
  if (vulkan_present && !meteor_files.empty()) issues.push_back(vulkan_meteor(vulkan_files));
  if (vulkan_present && !shader_files.empty()) issues.push_back(vulkan_shader_mods(vulkan_files));
  if (vulkan_present && sodium_present) issues.push_back(vulkan_sodium(vulkan_files));
  if (sodium_present && !optifine_files.empty()) issues.push_back(optifine_sodium(optifine_files));
  if (!newer_files.empty())
    issues.push_back(newer_minecraft_mods(profile.mcVersion, std::move(newer_files)));
  // A single archive never raises this; it takes two or more with no name containing "fabric-api".
  if (!fabric_api_present && archives.size() >= 2) issues.push_back(fabric_api_missing());
  return issues;
}

nlohmann::ordered_json preflight_fix_value(const PreflightFix& fix) {
  return {{"disabled", fix.disabled}, {"notDisabled", fix.not_disabled}};
}

PreflightFix fix_preflight_issues(const db::ProfileRecord& profile,
                                  const std::vector<std::string>& issue_ids) {
  PreflightFix fix;
  // An empty id list returns an empty result without reading the folder.
  if (issue_ids.empty()) return fix;
  const fs::Path mods_dir = mods_dir_of(profile);
  // Ids not raised by this fresh analysis, whether unknown or already fixed, are passed over
  // silently.
  for (const db::PreflightIssue& issue : analyze_preflight(profile)) {
    if (std::find(issue_ids.begin(), issue_ids.end(), issue.id) == issue_ids.end()) continue;
    for (const std::string& name : issue.disable_files) {
      const fs::Path source = mods_dir / name;
      struct stat st {};
      // A file named by several issues is renamed under the first. For the later ones stat fails,
      // and the file is skipped with no sentence.
      if (::stat(source.c_str(), &st) != 0) continue;  // gone since the listing
      const std::string twin = name + ".disabled";
      const std::string failed = "Could not disable " + name + " (" + issue.title + "): ";
      // Never over an existing "<name>.disabled": that may be the player's own copy.
      if (::lstat((mods_dir / twin).c_str(), &st) == 0) {
        fix.not_disabled.push_back(failed + twin +
                                   " is already in the mods folder. Remove or rename that "
                                   "copy, then apply the fix again.");
        continue;
      }
      // A failed rename leaves the file enabled and records the status message as the reason.
      if (const Status moved = fs::rename_noreplace(source, mods_dir / twin); !moved.ok()) {
        fix.not_disabled.push_back(failed + moved.message());
        continue;
      }
      fix.disabled.push_back("Disabled " + name + " (" + issue.title + ")");
    }
  }
  return fix;
}

Status ignore_preflight_issues(const db::AppDb& db, const std::vector<std::string>& issue_ids) {
  // The ids before the first unknown one stay ignored, as one save: a save per
  // id held the main thread for minutes on a long list.
  std::array<bool, kPreflightIds.size()> named{};
  // Set on the first id not in kPreflightIds; ids after it are never looked at.
  bool unknown = false;
  for (const std::string& id : issue_ids) {
    const auto known = std::find(kPreflightIds.begin(), kPreflightIds.end(), id);
    if (known == kPreflightIds.end()) {
      unknown = true;
      break;
    }
    // Slots are indexed by position in kPreflightIds, so a repeated id is stored once, and flags
    // go out in kPreflightIds order rather than the caller's.
    named[static_cast<std::size_t>(known - kPreflightIds.begin())] = true;
  }
  std::vector<std::pair<std::string, std::string>> flags;
  for (std::size_t i = 0; i < kPreflightIds.size(); ++i)
    if (named[i]) flags.emplace_back(preflight_ignore_key(kPreflightIds[i]), "1");
  // A failed save returns its own status before the unknown-id error is considered.
  if (!flags.empty()) QX_TRY(db::kv_set_all(db, flags));
  // Earlier known ids are already stored even when this reports an unknown one.
  return unknown ? err(kUnknownWarningId) : ok();
}

void reset_preflight_ignores(const db::AppDb& db) {
  // One save per id, and each result is discarded, so a failure partway through still tries the
  // rest.
  for (std::string_view id : kPreflightIds) (void)db::kv_set(db, preflight_ignore_key(id), "0");
}

}  // namespace qx::minecraft
