/*
 * Treats options.txt as an ordered list of raw key/value texts: parse_options_text turns the file
 * into an OptionsMap, the preset and forced tables are merged into it through set, and
 * format_options_lines writes it back whole. write_options_preset takes the one-time backup,
 * merges a preset and then calls the performance-mod writer; apply_forced_options merges only the
 * forced tables; restore_options_backup copies the backup back. Values are copied verbatim, so the
 * tables carry text values with their quotes.
 */
#include "minecraft/tuning/options_presets.h"

#include <array>

#include "db/profile_update.h"
#include "platform/text.h"

namespace qx::minecraft {

namespace {

// Differs from kCompetitive only in renderDistance, simulationDistance and entityDistanceScaling;
// both carry every key of the two forced tables with the same values, so a launch after either
// preset leaves those settings as the preset wrote them.
constexpr std::array<OptionSetting, 17> kLowEnd{{
    {"renderDistance", "6"},
    {"simulationDistance", "4"},
    {"particles", "2"},
    {"graphicsMode", "0"},
    {"ao", "false"},
    {"entityShadows", "false"},
    {"renderClouds", "\"false\""},
    {"mipmapLevels", "0"},
    {"biomeBlendRadius", "0"},
    {"entityDistanceScaling", "0.5"},
    {"inactivityFpsLimit", "\"minimized\""},
    {"enableVsync", "false"},
    {"maxFps", "260"},
    {"bobView", "false"},
    {"glDebugVerbosity", "0"},
    {"fovEffectScale", "0.0"},
    {"screenEffectScale", "0.3"},
}};

constexpr std::array<OptionSetting, 17> kCompetitive{{
    {"renderDistance", "8"},
    {"simulationDistance", "5"},
    {"particles", "2"},
    {"graphicsMode", "0"},
    {"ao", "false"},
    {"entityShadows", "false"},
    {"renderClouds", "\"false\""},
    {"mipmapLevels", "0"},
    {"biomeBlendRadius", "0"},
    {"entityDistanceScaling", "0.65"},
    {"inactivityFpsLimit", "\"minimized\""},
    {"enableVsync", "false"},
    {"maxFps", "260"},
    {"bobView", "false"},
    {"glDebugVerbosity", "0"},
    {"fovEffectScale", "0.0"},
    {"screenEffectScale", "0.3"},
}};

// Used for every id other than the two exact low-latency ones; its ao, mipmapLevels and similar
// keys are not forced back at launch, because low_latency is false for such ids.
constexpr std::array<OptionSetting, 13> kOther{{
    {"renderDistance", "10"},
    {"simulationDistance", "6"},
    {"particles", "1"},
    {"graphicsMode", "1"},
    {"ao", "true"},
    {"entityShadows", "false"},
    {"renderClouds", "\"fast\""},
    {"mipmapLevels", "2"},
    {"biomeBlendRadius", "2"},
    {"inactivityFpsLimit", "\"minimized\""},
    {"enableVsync", "false"},
    {"maxFps", "260"},
    {"bobView", "false"},
}};

constexpr std::array<OptionSetting, 3> kForcedAlways{{
    {"inactivityFpsLimit", "\"minimized\""},
    {"enableVsync", "false"},
    {"maxFps", "260"},
}};

constexpr std::array<OptionSetting, 9> kForcedLowLatency{{
    {"mipmapLevels", "0"},
    {"renderClouds", "\"false\""},
    {"biomeBlendRadius", "0"},
    {"entityShadows", "false"},
    {"ao", "false"},
    {"glDebugVerbosity", "0"},
    {"bobView", "false"},
    {"fovEffectScale", "0.0"},
    {"screenEffectScale", "0.3"},
}};

// The same exact ids that options_preset and render_ahead test; any other text, including a
// difference in case or spacing, counts as not low-latency.
bool low_latency(std::string_view preset) {
  return preset == "competitive" || preset == "low-end";
}

void set_all(OptionsMap& map, std::span<const OptionSetting> settings) {
  for (const OptionSetting& s : settings) map.set(s.key, s.value);
}

}  // namespace

// Linear scan over the entries, so a repeated key keeps its first position and takes the latest
// value; for example, setting maxFps on a:1, maxFps:120 leaves maxFps second.
void OptionsMap::set(std::string_view key, std::string_view value) {
  for (auto& [k, v] : entries_)
    if (k == key) {
      v = std::string(value);
      return;
    }
  entries_.emplace_back(std::string(key), std::string(value));
}

const std::string* OptionsMap::find(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return &v;
  return nullptr;
}

// Example: "a:1\r\nb\na:x:y" gives a single entry a with value "x:y", because the key ends at the
// first colon, b is dropped and the repeated a keeps its first place. Empty text gives an empty
// map, and a last line without a line feed is read through the npos case.
OptionsMap parse_options_text(std::string_view text) {
  OptionsMap map;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos)
      map.set(line.substr(0, colon), line.substr(colon + 1));
    start = end + 1;
  }
  return map;
}

std::string format_options_lines(const OptionsMap& map) {
  std::string out;
  for (const auto& [k, v] : map.entries()) {
    out += k;
    out += ':';
    out += v;
    out += '\n';
  }
  return out;
}

std::span<const OptionSetting> options_preset(std::string_view preset_id) {
  if (preset_id == "low-end") return kLowEnd;
  if (preset_id == "competitive") return kCompetitive;
  return kOther;
}

std::span<const OptionSetting> launch_forced_always() {
  return kForcedAlways;
}

std::span<const OptionSetting> launch_forced_low_latency() {
  return kForcedLowLatency;
}

Result<std::uint32_t> write_options_preset(const db::ProfileRecord& profile,
                                           std::string_view preset_id, std::uint32_t cpu_count) {
  const fs::Path dir(profile.gameDir);
  QX_TRY(fs::create_dirs(dir));
  const fs::Path options = dir / kOptionsFileName;

  OptionsMap map;
  if (fs::exists(options)) {
    const fs::Path backup = dir / kOptionsBackupName;
    // The backup holds the player's settings from before the first preset; a
    // failed copy does not stop the preset.
    if (!fs::exists(backup))
      if (auto old = fs::read_file(options); old.ok()) (void)fs::write_file_atomic(backup, *old);
    // Without the old settings the preset would replace the player's file with
    // its own keys alone.
    auto text = QX_TRY(fs::read_file(options));
    // This check runs after the backup, so a file that is not UTF-8 may already be copied to the
    // backup, yet neither options.txt nor the mod configs are written.
    if (!text::is_valid_utf8(text)) return err(kOptionsNotUtf8);
    map = parse_options_text(text);
  }

  const auto preset = options_preset(preset_id);
  set_all(map, preset);
  QX_TRY(fs::write_file_atomic(options, format_options_lines(map)));
  // Reached only after options.txt was written; its own failures are not reported, so the result
  // counts only the preset's settings, 17 or 13.
  write_performance_mod_configs(profile, preset_id, cpu_count);
  return static_cast<std::uint32_t>(preset.size());
}

void apply_forced_options(const fs::Path& game_dir, std::string_view preset) {
  const fs::Path options = game_dir / kOptionsFileName;
  const auto text = fs::read_file(options);
  if (!text.ok() || !text::is_valid_utf8(*text)) return;
  OptionsMap map = parse_options_text(*text);
  // The two forced tables share no key, so their order affects only the order in which new keys
  // are appended: the always-forced keys come first.
  set_all(map, kForcedAlways);
  if (low_latency(preset)) set_all(map, kForcedLowLatency);
  (void)fs::write_file_atomic(options, format_options_lines(map));
}

bool restore_options_backup(const db::ProfileRecord& profile) {
  const fs::Path dir(profile.gameDir);
  const auto backup = fs::read_file(dir / kOptionsBackupName);
  if (!backup.ok()) return false;
  // The backup is never removed, and write_options_preset writes it only when it is absent, so
  // every restore returns to the same first state.
  return fs::write_file_atomic(dir / kOptionsFileName, *backup).ok();
}

// An unknown id fails through QX_TRY before restored is read; a stored profile without a backup
// gives false as a value, not as an error.
Result<bool> opt_restore_options(const db::AppDb& db, const std::string& profile_id) {
  bool restored = false;
  QX_TRY(db::with_stored_profile(db, profile_id, [&](const db::ProfileRecord& profile) {
    restored = restore_options_backup(profile);
    return ok();
  }));
  return restored;
}

}  // namespace qx::minecraft
