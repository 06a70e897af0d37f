/*
 * Writes fixed configuration texts for several performance mods into gameDir/config, each built by
 * hand as JSON or TOML from member lists whose values are already serialized. Only the
 * chunk-builder thread count and the render-ahead limit vary, both derived from the CPU count and
 * the preset id, and the animation switches follow render-ahead. Three files are rewritten on
 * every call and two are only created when missing. modmenu.json is replaced unless it is readable
 * UTF-8 without the icon style, and a small badoptimizations.txt is removed; every failure is
 * ignored.
 */
#include "minecraft/tuning/perf_mod_configs.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"

namespace qx::minecraft {

namespace {

// One member: its key and its value already written as JSON.
using Member = std::pair<std::string_view, std::string>;
using Section = std::pair<std::string_view, std::vector<Member>>;

// The JSON literal for a boolean, used for the members that vary with the preset.
std::string word(bool b) {
  return b ? "true" : "false";
}
// Wraps the text without escaping it, so it suits only the plain literals passed here, such as
// NEAREST or TOP_LEFT.
std::string quoted(std::string_view s) {
  return text::concat({"\"", s, "\""});
}

// "{", one member a line indented by two spaces, "}" without a line feed.
std::string flat_object(const std::vector<Member>& members) {
  // Example: {{"a","1"},{"b","2"}} gives "{\n  \"a\": 1,\n  \"b\": 2\n}"; the last member gets no
  // comma, and an empty list gives "{\n}".
  std::string out = "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += "  \"" + std::string(members[i].first) + "\": " + members[i].second;
    out += i + 1 < members.size() ? ",\n" : "\n";
  }
  return out + "}";
}

// The same layout one level deeper: each section is a nested object at two spaces with its members
// at four, and the last section's closing brace has no comma.
std::string sectioned_object(const std::vector<Section>& sections) {
  std::string out = "{\n";
  for (std::size_t s = 0; s < sections.size(); ++s) {
    out += "  \"" + std::string(sections[s].first) + "\": {\n";
    const auto& members = sections[s].second;
    for (std::size_t i = 0; i < members.size(); ++i) {
      out += "    \"" + std::string(members[i].first) + "\": " + members[i].second;
      out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += s + 1 < sections.size() ? "  },\n" : "  }\n";
  }
  return out + "}";
}

// Puts each section on one line, as "  \"name\": { \"k\": v, \"k2\": v2 }", with members separated
// by ", " and sections by a comma and a line feed.
std::string section_per_line_object(const std::vector<Section>& sections) {
  std::string out = "{\n";
  for (std::size_t s = 0; s < sections.size(); ++s) {
    out += text::concat({"  \"", sections[s].first, "\": { "});
    const auto& members = sections[s].second;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ", ";
      out += text::concat({"\"", members[i].first, "\": ", members[i].second});
    }
    out += s + 1 < sections.size() ? " },\n" : " }\n";
  }
  return out + "}";
}

}  // namespace

std::uint32_t machine_cpu_count() {
  // sysconf answers -1 when the count is unknown; any non-positive answer falls back to 4.
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::uint32_t>(n) : 4;
}

// Examples: 2 CPUs give 1, 6 give 2, 9 give 3, 12 give 12/3 = 4, and 24 give 8, capped at 6.
std::uint32_t builder_threads(std::uint32_t cpu_count) {
  if (cpu_count <= 2) return 1;
  if (cpu_count <= 8) return 2;
  return std::min<std::uint32_t>(cpu_count / 3, 6);
}

// Low-latency presets always get 1; others get 1 up to 4 CPUs and 2 from 5 CPUs, so an unknown
// preset on 8 CPUs gives 2.
std::uint32_t render_ahead(std::string_view preset_id, std::uint32_t cpu_count) {
  if (preset_id == "competitive" || preset_id == "low-end") return 1;
  return cpu_count <= 4 ? 1 : 2;
}

std::string immediatelyfast_json() {
  return flat_object({{"font_atlas_resizing", "true"},
                      {"map_atlas_generation", "true"},
                      {"hud_batching", "true"},
                      {"fast_text_lookup", "true"},
                      {"fast_buffer_upload", "false"},
                      {"experimental_sign_text_buffering", "false"}});
}

std::string sodium_options_json(std::uint32_t threads, std::uint32_t ahead) {
  return sectioned_object({
      {"quality",
       {{"hidden_fluid_culling", "true"},
        {"improved_fluid_shaping", "false"},
        {"use_closest_point_entity_sort", "false"},
        {"pixel_filtering_mode", quoted("NEAREST")}}},
      {"performance",
       {{"chunk_builder_threads", std::to_string(threads)},
        {"chunk_build_defer_mode", quoted("ALWAYS")},
        {"animate_only_visible_textures", "true"},
        {"use_entity_culling", "true"},
        {"use_fog_occlusion", "true"},
        {"use_block_face_culling", "true"},
        {"use_no_error_g_l_context", "true"},
        {"quad_splitting_mode", quoted("OFF")}}},
      {"advanced",
       {{"enable_memory_tracing", "false"},
        {"use_advanced_staging_buffers", "false"},
        {"cpu_render_ahead_limit", std::to_string(ahead)}}},
      {"debug", {{"terrain_sorting_enabled", "true"}}},
  });
}

// Every animation and particle member set to `a` follows the flag together; the members fixed at
// false stay off either way.
std::string sodium_extra_options_json(bool animations) {
  const std::string a = word(animations);
  return section_per_line_object({
      {"animation_settings",
       {{"animation", a},
        {"water", a},
        {"lava", a},
        {"fire", a},
        {"portal", a},
        {"block_animations", "false"},
        {"sculk_sensor", "false"}}},
      {"particle_settings",
       {{"particles", a},
        {"rain_splash", "false"},
        {"block_break", "false"},
        {"block_breaking", "false"}}},
      {"detail_settings",
       {{"sky", "true"},
        {"sun", "true"},
        {"moon", "true"},
        {"stars", "false"},
        {"rain_snow", "false"},
        {"biome_colors", "true"},
        {"sky_colors", "true"}}},
      {"render_settings",
       {{"fog_distance", "0"},
        {"multi_dimension_fog_control", "false"},
        {"light_updates", "true"},
        {"item_frame", "true"},
        {"armor_stand", "true"},
        {"painting", "true"},
        {"piston", "true"},
        {"beacon_beam", "true"},
        {"limit_beacon_beam_height", "true"},
        {"enchanting_table_book", "false"},
        {"item_frame_name_tag", "false"},
        {"player_name_tag", "true"}}},
      {"extra_settings",
       {{"overlay_corner", quoted("TOP_LEFT")},
        {"text_contrast", quoted("NONE")},
        {"show_fps", "false"},
        {"show_f_p_s_extended", "false"},
        {"show_coords", "false"},
        {"reduce_resolution_on_mac", "true"},
        {"use_adaptive_sync", "false"},
        {"cloud_height", "192"},
        {"toasts", "true"},
        {"advancement_toast", "true"},
        {"recipe_toast", "false"},
        {"system_toast", "true"},
        {"tutorial_toast", "false"},
        {"instant_sneak", "false"},
        {"prevent_shaders", "false"},
        {"steady_debug_hud", "true"},
        {"steady_debug_hud_refresh_interval", "1"}}},
  });
}

// Written only when the file is absent, so these members set up a new file and never change one
// the player kept.
std::string entityculling_json() {
  return flat_object({{"configVersion", "7"},
                      {"renderNametagsThroughWalls", "true"},
                      {"tracingDistance", "128"},
                      {"debugMode", "false"},
                      {"sleepDelay", "10"},
                      {"hitboxLimit", "50"},
                      {"skipMarkerArmorStands", "true"},
                      {"tickCulling", "true"},
                      {"disableF3", "false"}});
}

std::string moreculling_toml() {
  return "version = 1\n"
         "useBlockStateCulling = true\n"
         "useCustomItemFrameRenderer = true\n"
         "itemFrameMapCulling = true\n"
         "leavesCullingMode = \"check\"\n"
         "useOnModdedBlocksByDefault = true\n"
         "beaconBeamCulling = true\n";
}

std::string modmenu_json() {
  return flat_object({{"mods_button_style", quoted("classic")},
                      {"game_menu_button_style", quoted("below_bugs")},
                      {"modify_title_screen", "true"},
                      {"modify_game_menu", "true"}});
}

void write_performance_mod_configs(const db::ProfileRecord& profile, std::string_view preset_id,
                                   std::uint32_t cpu_count) {
  const fs::Path config = fs::Path(profile.gameDir) / "config";
  // A failure here shows up as failed writes below, each of which is skipped.
  (void)fs::create_dirs(config);

  // Computed once so that sodium-options.json and the animation switch agree: animations are on
  // only when this is 2, for example for a non-low-latency preset on 8 CPUs.
  const std::uint32_t ahead = render_ahead(preset_id, cpu_count);
  (void)fs::write_file_atomic(config / "immediatelyfast.json", immediatelyfast_json());
  (void)fs::write_file_atomic(config / "sodium-options.json",
                              sodium_options_json(builder_threads(cpu_count), ahead));
  (void)fs::write_file_atomic(config / "sodium-extra-options.json",
                              sodium_extra_options_json(ahead == 2));

  // A small file is the mod's own default and is dropped; a large one, or one
  // where the player opted out of the compatibility checks, is the player's.
  const fs::Path bad = config / "badoptimizations.txt";
  // Example: a 300-byte UTF-8 file without that word is removed, while a 600-byte file, or one
  // that names the word, stays. A missing or unreadable file leaves nothing to do.
  if (auto text = fs::read_file(bad);
      text.ok() && text::is_valid_utf8(*text) && text->size() <= 499 &&
      text->find("ignore_mod_incompatibilities") == std::string::npos)
    (void)fs::remove_file(bad);

  // Files the player may have tuned are only created, never replaced.
  if (!fs::exists(config / "entityculling.json"))
    (void)fs::write_file_atomic(config / "entityculling.json", entityculling_json());
  if (!fs::exists(config / "moreculling.toml"))
    (void)fs::write_file_atomic(config / "moreculling.toml", moreculling_toml());

  const fs::Path modmenu = config / "modmenu.json";
  const auto menu = fs::read_file(modmenu);
  // The style is matched as exact text with this spacing, so an icon style written with other
  // spacing keeps the file; a missing or unreadable file gets the default text.
  if (!menu.ok() || !text::is_valid_utf8(*menu) ||
      menu->find("\"mods_button_style\": \"icon\"") != std::string::npos)
    (void)fs::write_file_atomic(modmenu, modmenu_json());
}

}  // namespace qx::minecraft
