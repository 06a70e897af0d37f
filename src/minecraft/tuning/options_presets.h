#pragma once
// The game's "options.txt" as the launcher reads and writes it, the three
// optimisation presets' video settings, the settings forced at every launch,
// and the one-time backup of the player's own file with its restore.
//
// The game rewrites "options.txt" while it runs and no lock guards it: each
// writer reads the whole file, changes its keys in memory and replaces the file
// through a temporary file in the same folder (mode 0644), so the game never
// reads a torn file. Lines keep the file's order; new keys are appended.
//
// Callers: the launch pipeline (`apply_forced_options` when the file exists,
// else `write_options_preset`), the preset command, and "opt_restore_options".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/app_db.h"
#include "db/profile_record.h"
#include "minecraft/tuning/perf_mod_configs.h"
#include "platform/fs.h"
#include "platform/result.h"

namespace qx::minecraft {

inline constexpr const char* kOptionsFileName = "options.txt";
inline constexpr const char* kOptionsBackupName = "options.txt.quarrix.bak";
inline constexpr const char* kOptionsNotUtf8 =
    "options.txt is not valid UTF-8 text; it was left unchanged.";

// One setting: its key and its value exactly as written after the colon
// (text values carry their double quotes).
struct OptionSetting {
  std::string_view key;
  std::string_view value;
};

// The key/value map of an options file, in the order the keys were first met.
class OptionsMap {
 public:
  // Replaces the value of a known key in place; appends a new key.
  void set(std::string_view key, std::string_view value);
  const std::string* find(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Lines split at "\n" (a trailing "\r" dropped), each at its first ":"; lines
// without a colon are dropped, and a repeated key keeps its last value.
OptionsMap parse_options_text(std::string_view text);
// "key:value\n" for every entry, in the map's order.
std::string format_options_lines(const OptionsMap& map);

// The settings of a preset: "low-end" and "competitive" (exact ids, 17 each) or
// any other id (13).
std::span<const OptionSetting> options_preset(std::string_view preset_id);
// Forced into an existing file at every launch; the low-latency set only for the
// "competitive" and "low-end" presets.
std::span<const OptionSetting> launch_forced_always();
std::span<const OptionSetting> launch_forced_low_latency();

// Merges the preset's settings into the profile's "options.txt" (created when
// missing), then writes the performance mods' configuration files. Before the
// first write over an existing file its bytes are kept in the backup, once.
// An existing file that is not UTF-8 text is left alone (kOptionsNotUtf8).
// Result: the preset's number of settings, or the error's sentence.
Result<std::uint32_t> write_options_preset(const db::ProfileRecord& profile,
                                           std::string_view preset_id,
                                           std::uint32_t cpu_count = machine_cpu_count());

// Forces the launch settings into an existing, readable "options.txt" under
// `game_dir`; `preset` is the profile's optimisation preset. Never fails and
// makes no backup.
void apply_forced_options(const fs::Path& game_dir, std::string_view preset);

// Copies the backup over "options.txt"; false when there is no backup or the
// copy failed. The backup stays.
bool restore_options_backup(const db::ProfileRecord& profile);

// "opt_restore_options": the restore for a stored profile; "Profile not found"
// for an unknown id. The store is not changed.
Result<bool> opt_restore_options(const db::AppDb& db, const std::string& profile_id);

}  // namespace qx::minecraft
