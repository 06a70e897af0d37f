/*
 * Seeds an empty store with built-in profiles, then migrates stored data in one locked pass on
 * every run. The pass rebuilds old JVM option strings, removes retired profiles and pins the
 * standard profiles to their version. It adds missing version profiles, moves the active profile
 * onto a current version, and fills in settings and a telemetry id. The store is saved once at the
 * end, and only if some step changed it.
 */
#include "db/seed.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "db/game_root.h"
#include "db/hud_layout.h"
#include "db/kv_keys.h"
#include "platform/text.h"

namespace qx::db {

namespace {

constexpr std::array<std::string_view, 3> kRetiredIds = {"prof-survival", "prof-vulkan",
                                                         "prof-perf"};
// Lower-case fragments searched for anywhere in a profile's lowered options; any single match
// marks the options for rebuilding.
constexpr std::array<std::string_view, 5> kTriggers = {"maxgcpausemillis=25", "survivorratio=32",
                                                       "maxtenuringthreshold=1", "g1periodicgc",
                                                       "g1newsizepercent=20"};
// Option keys, in jvm_arg_key form, that are dropped from options being rebuilt.
constexpr std::array<std::string_view, 23> kRemovedKeys = {
    "xx:useg1gc",
    "xx:parallelrefprocenabled",
    "xx:maxgcpausemillis",
    "xx:g1newsizepercent",
    "xx:unlockexperimentalvmoptions",
    "xx:disableexplicitgc",
    "xx:usestringdeduplication",
    "xx:g1maxnewsizepercent",
    "xx:g1heapregionsize",
    "xx:g1reservepercent",
    "xx:g1heapwastepercent",
    "xx:initiatingheapoccupancypercent",
    "xx:g1rsetupdatingpausetimepercent",
    "xx:survivorratio",
    "xx:g1mixedgclivethresholdpercent",
    "xx:perfdisablesharedmem",
    "xx:g1mixedgccounttarget",
    "xx:maxtenuringthreshold",
    "xx:minheapfreeratio",
    "xx:maxheapfreeratio",
    "xx:g1periodicgcinterval",
    "xx:g1periodicgcinvokesconcurrent",
    "d:java.net.preferipv4stack",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The keys of the default options, so a rebuilt string never repeats a default option with a
// different value.
std::vector<std::string> default_keys() {
  std::vector<std::string> keys;
  for (const auto& opt : text::split_whitespace(kDefaultJvmArgs)) keys.push_back(jvm_arg_key(opt));
  return keys;
}

struct BuiltIn {
  const char* id;
  const char* name;
  const char* kind;
  const char* mc_version;
  const char* mod_loader;
  const char* preset;
  const char* folder;
};

constexpr BuiltIn kPvp{"prof-pvp", "Quarrix PvP", "pvp", "1.21.11", "fabric", "competitive", "pvp"};
constexpr BuiltIn kPvp26{"prof-pvp-26-3", "Quarrix 26.3", "pvp",     "26.3",
                         "fabric",        "competitive",  "pvp-26-3"};
constexpr BuiltIn kVanilla{"prof-vanilla", "Clean Vanilla", "vanilla", "1.21.11",
                           "vanilla",      "balanced",      "vanilla"};

// Loader version, Java path, renderer and last start are left empty.
ProfileRecord make_profile(const BuiltIn& b, std::uint32_t ram_mb, const std::string& root,
                           const std::string& created_at, const nlohmann::json& hud) {
  ProfileRecord p;
  p.id = b.id;
  p.name = b.name;
  p.kind = b.kind;
  p.mcVersion = b.mc_version;
  p.modLoader = b.mod_loader;
  p.ramMb = ram_mb;
  p.jvmArgs = std::string(kDefaultJvmArgs);
  p.optimizationPreset = b.preset;
  p.hudLayout = hud;
  p.gameDir = text::lossy_utf8((std::filesystem::path(root) / "profiles" / b.folder).string());
  p.resolutionWidth = 1280;
  p.resolutionHeight = 720;
  p.fullscreen = false;
  p.playTimeSeconds = 0;
  p.createdAt = created_at;
  return p;
}

bool has_version(const std::vector<ProfileRecord>& profiles, std::string_view v) {
  return std::any_of(profiles.begin(), profiles.end(),
                     [&](const ProfileRecord& p) { return p.mcVersion == v; });
}

bool is_current(const ProfileRecord& p) {
  return p.mcVersion == "26.3" || p.mcVersion == "1.21.11";
}

}  // namespace

// Reduces an option to a case-free key with its value dropped, so variants of one option compare
// equal. "-XX:+UseG1GC" gives "xx:useg1gc", "-XX:MaxGCPauseMillis=25" gives "xx:maxgcpausemillis"
// and "-Dfoo=bar" gives "d:foo". "-Xmx4G" matches no prefix and stays whole as "-xmx4g".
std::string jvm_arg_key(std::string_view option) {
  std::string l = text::to_lower_ascii(option);
  const auto cut = [](std::string rest) {
    if (const auto eq = rest.find('='); eq != std::string::npos) rest.resize(eq);
    return rest;
  };
  // The "+" and "-" forms are tested first, because the plain "-xx:" test would also match them
  // and keep the sign in the key.
  if (l.size() >= 5 && (l.starts_with("-xx:+") || l.starts_with("-xx:-")))
    return "xx:" + cut(l.substr(5));
  if (l.size() >= 4 && l.starts_with("-xx:")) return "xx:" + cut(l.substr(4));
  if (l.size() >= 2 && l.starts_with("-d")) return "d:" + cut(l.substr(2));
  return l;
}

// Converts total memory in bytes to a size in MiB. Below 8601 MiB the result is 2048. Otherwise it
// is a quarter of the total, rounded down to a multiple of 256 and held within 2048 to 4096. For
// example, 12 GiB gives 3072, 10 GiB gives 2560, and 32 GiB gives 8192, which is capped to 4096.
std::uint32_t seeded_ram_mb(std::uint64_t total_memory_bytes) {
  const std::uint64_t m = total_memory_bytes >> 20;
  if (m < 8601) return 2048;
  const float quarter = static_cast<float>(m) / 4.0f;
  std::uint64_t ram = static_cast<std::uint64_t>(quarter);
  ram -= ram % 256;
  if (ram <= 2048) return 2048;
  if (ram > 4096) return 4096;
  return static_cast<std::uint32_t>(ram);
}

std::optional<std::string> repaired_jvm_args(std::string_view jvm_args) {
  const std::string t = text::trim(jvm_args);
  // Empty options, or exactly "-XX:+UseG1GC" in any case, are replaced outright by the defaults.
  if (t.empty() || text::equals_ignore_ascii_case(t, "-XX:+UseG1GC"))
    return std::string(kDefaultJvmArgs);
  const std::string lower = text::to_lower_ascii(t);
  const bool triggered =
      std::any_of(kTriggers.begin(), kTriggers.end(),
                  [&](std::string_view trig) { return lower.find(trig) != std::string::npos; });
  // Options without any trigger fragment are left alone; nullopt tells the caller nothing changed.
  if (!triggered) return std::nullopt;
  // Built on the first call and kept for the rest of the program.
  static const std::vector<std::string> defaults = default_keys();
  std::string out(kDefaultJvmArgs);
  // The rebuilt string is the defaults followed by each user option, in order, whose key is
  // neither in the removed list nor a default's key. For "-XX:SurvivorRatio=32
  // -XX:+AlwaysPreTouch", the first option is dropped as removed. The second is appended unless
  // the defaults hold its key.
  for (const auto& opt : text::split_whitespace(t)) {
    const std::string key = jvm_arg_key(opt);
    if (contains(kRemovedKeys, key) ||
        std::find(defaults.begin(), defaults.end(), key) != defaults.end())
      continue;
    out += ' ';
    out += opt;
  }
  return out;
}

Status seed_and_migrate(const AppDb& db) {
  // One lock is held across every step, so operations that take the store's lock never see a
  // part-migrated store.
  auto locked = db.lock();
  StoreData& data = locked.change();
  auto& profiles = data.profiles;
  const StoreEnv& env = db.env();
  bool changed = false;

  // An empty store gets the built-in profiles.
  if (profiles.empty()) {
    const std::uint32_t ram = seeded_ram_mb(env.total_memory_bytes());
    const std::string root = default_game_root();
    const std::string now = time::rfc3339_utc(env.now());
    const nlohmann::json hud = default_hud_layout();
    profiles.push_back(make_profile(kPvp, ram, root, now, hud));
    profiles.push_back(make_profile(kPvp26, ram, root, now, hud));
    profiles.push_back(make_profile(kVanilla, 2048, root, now, hud));
    data.kv[kv::kActiveProfileId] = kPvp.id;
    changed = true;
  }

  // JVM options from older releases are repaired.
  for (auto& p : profiles) {
    if (auto repaired = repaired_jvm_args(p.jvmArgs)) {
      p.jvmArgs = std::move(*repaired);
      changed = true;
    }
  }

  // Retired built-in profiles go, unless moved to a current version.
  const auto before = profiles.size();
  // A retired id survives only when its profile has been moved to 26.3 or 1.21.11.
  std::erase_if(profiles, [](const ProfileRecord& p) {
    return contains(kRetiredIds, p.id) && !is_current(p);
  });
  if (profiles.size() != before) changed = true;

  // The standard profiles stay on their version.
  for (auto& p : profiles) {
    // Only prof-pvp and prof-vanilla are pinned; prof-pvp-26-3 keeps whatever version it has.
    if ((p.id == kPvp.id || p.id == kVanilla.id) && p.mcVersion != "1.21.11") {
      p.mcVersion = "1.21.11";
      changed = true;
    }
  }

  // A profile on 1.21.11 always exists.
  if (!has_version(profiles, "1.21.11")) {
    // Any stored prof-pvp was just pinned to 1.21.11, so this branch runs only when none is stored
    // and the new prof-pvp does not repeat an id. It goes first, with 3072 MiB rather than the
    // seeded size.
    profiles.insert(profiles.begin(),
                    make_profile(kPvp, 3072, default_game_root(), time::rfc3339_utc(env.now()),
                                 default_hud_layout()));
    changed = true;
  }

  // A profile on 26.3, offered once per store.
  if (!has_version(profiles, "26.3") && !data.kv.contains(kv::kSeeded26_3)) {
    // After the step above the list is never empty, so the 26.3 profile goes second.
    const auto at = profiles.empty() ? profiles.begin() : profiles.begin() + 1;
    profiles.insert(at, make_profile(kPvp26, 3072, default_game_root(),
                                     time::rfc3339_utc(env.now()), default_hud_layout()));
    // The flag keeps a 26.3 profile the player removed from coming back on later runs.
    data.kv[kv::kSeeded26_3] = "1";
    changed = true;
  }

  // The active profile must be on a current version.
  {
    const auto active = data.kv.find(kv::kActiveProfileId);
    bool keep = false;
    if (active != data.kv.end()) {
      const auto it = std::find_if(profiles.begin(), profiles.end(),
                                   [&](const ProfileRecord& p) { return p.id == active->second; });
      // The active id is kept only when it names a stored profile on a current version.
      keep = it != profiles.end() && is_current(*it);
    }
    if (!keep) {
      // The steps above always leave a 1.21.11 profile stored, so a replacement is always found
      // here.
      const auto first = std::find_if(profiles.begin(), profiles.end(), is_current);
      if (first != profiles.end()) {
        data.kv[kv::kActiveProfileId] = first->id;
        changed = true;
      }
    }
  }

  // Settings, when none are stored.
  if (!data.kv.contains(kv::kSettings)) {
    data.kv[kv::kSettings] = launcher_settings_to_text(default_settings());
    changed = true;
  }

  // A telemetry client id, when none is stored.
  if (!data.kv.contains(kv::kTelemetryClientId)) {
    data.kv[kv::kTelemetryClientId] = env.random_uuid();
    changed = true;
  }

  // A run that found nothing to do writes nothing.
  if (!changed) return ok();
  return locked.save();
}

}  // namespace qx::db
