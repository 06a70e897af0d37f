#pragma once
// The performance mods' configuration files in a profile's "config" folder, so
// that Sodium, Sodium Extra, ImmediatelyFast, EntityCulling, MoreCulling and Mod
// Menu start with the launcher's tuning. Written by the options presets, by
// every launch and by the optimisation pack, whatever the profile's loader is:
// mods that are not installed never read them.
//
// Runs in the caller's thread or task and holds no lock; a launch and a preset
// command may write the same profile at once. Every file goes through a
// temporary file in the same folder and a rename (mode 0644), because the game
// reads them while it runs; a rename replaces a link in "config" rather than
// writing through it.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/profile_record.h"

namespace qx::minecraft {

// The logical processors the system has online; 4 when it cannot tell (or says 0).
std::uint32_t machine_cpu_count();

// Sodium's chunk builder threads: 1 up to 2 processors, 2 up to 8, then a third
// of the count, at most 6.
std::uint32_t builder_threads(std::uint32_t cpu_count);
// Frames the CPU may run ahead: 1 for the "competitive" and "low-end" presets
// (exact ids) and on machines with at most 4 processors, else 2.
std::uint32_t render_ahead(std::string_view preset_id, std::uint32_t cpu_count);

// The files' contents, byte for byte as written (no final line feed for JSON).
std::string immediatelyfast_json();
std::string sodium_options_json(std::uint32_t builder_threads, std::uint32_t render_ahead);
// One line per section; `animations` is false when the render-ahead limit is 1.
std::string sodium_extra_options_json(bool animations);
std::string entityculling_json();
std::string moreculling_toml();
std::string modmenu_json();

// Writes the configuration files for the profile's `gameDir` and `preset_id`:
// ImmediatelyFast and both Sodium files every time; EntityCulling and
// MoreCulling only when missing; Mod Menu when unreadable or set to the icon
// button style; a small "badoptimizations.txt" without the player's
// "ignore_mod_incompatibilities" is removed. Never fails: a failed file
// operation skips that one file.
void write_performance_mod_configs(const db::ProfileRecord& profile, std::string_view preset_id,
                                   std::uint32_t cpu_count = machine_cpu_count());

}  // namespace qx::minecraft
