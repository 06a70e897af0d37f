#include "minecraft/tuning/hud_config.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "db/profile_update.h"
#include "db/value_bounds.h"
#include "platform/error_texts.h"
#include "platform/json/pick.h"
#include "platform/json/value.h"
#include "platform/text.h"
#include "platform/time.h"

namespace qx::minecraft {

const std::array<HudFeatureFlag, 21> kHudFeatureFlags{{
    {"zoom", "zoom"},
    {"fullbright", "fullbright"},
    {"potions", "potions"},
    {"freelook", "freelook"},
    {"stopwatch", "stopwatch"},
    {"crosshair", "showCrosshair"},
    {"session-stats", "sessionStats"},
    {"auto-memory-trim", "autoMemoryTrim"},
    {"no-view-bob", "noViewBob"},
    {"no-clouds", "noClouds"},
    {"toggle-sprint", "toggleSprint"},
    {"no-weather", "noWeather"},
    {"no-fog", "noFog"},
    {"no-block-particles", "noBlockParticles"},
    {"reduce-particles", "reduceParticles"},
    {"clean-overlays", "cleanOverlays"},
    {"no-pumpkin", "noPumpkinBlur"},
    {"no-hurt-cam", "noHurtCam"},
    {"low-shield", "lowShield"},
    {"low-fire", "lowFire"},
    {"toggle-sneak", "toggleSneak"},
}};

namespace {

std::optional<std::string_view> flag_key(std::string_view module_id) {
  for (const HudFeatureFlag& f : kHudFeatureFlags)
    if (f.module_id == module_id) return f.setting_key;
  return std::nullopt;
}

// The file's text, or nothing when it is missing, unreadable, past its cap or
// not UTF-8.
std::optional<std::string> read_hud_text(const fs::Path& path) {
  auto text = fs::read_file_capped(path, kHudFileCap);
  if (!text.ok() || !text::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// The text's JSON value, or nothing when it is not JSON (nested too deep or
// holding too many values counts as not JSON: the game or the player wrote it).
std::optional<nlohmann::json> parse_hud_text(const std::string& text) {
  auto value = json::parse_value(text, "");
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

// Whether a file the writers could not use was refused for a bound of ours
// rather than for what it holds: past its cap (then, or grown past it while it
// was read), or JSON past the depth or value bounds of JSON from outside. It
// may be whole JSON the game wrote.
bool past_read_bounds(const fs::Path& path, const Result<std::string>& read) {
  if (!read.ok()) return fs::is_file(path) && fs::file_size(path).value_or(0) > kHudFileCap;
  return !json::check_value_text(*read, "").ok();
}

// Whether a file holds no more modules than a page-sent layout may, told in one
// pass that keeps nothing and stops at the first module too many (false for a
// text that is no JSON, which is not read back either).
bool within_module_bound(const std::string& text) {
  static const json::Pick kModules = json::Pick::object(
      {{"modules",
        json::Pick::at_most(db::kHudLayoutMaxModules, json::Pick::scalar(), "too many modules")}});
  return json::parse_picked(text, "", kModules).ok();
}

// What the writers start from: the file's root object, or an empty object.
// A file past what is read is set aside first ("<name>.corrupt-<stamp>"), so
// that the write from empty never replaces the game's modules and settings;
// when it cannot be, nothing is written.
Result<nlohmann::json> working_root(const fs::Path& path) {
  const Result<std::string> read = fs::read_file_capped(path, kHudFileCap);
  std::optional<nlohmann::json> value;
  if (read.ok() && text::is_valid_utf8(*read)) value = parse_hud_text(*read);
  if (value && value->is_object()) return std::move(*value);
  if (past_read_bounds(path, read)) {
    if (const auto aside = fs::set_aside(path, time::now_unix_millis()); !aside.ok())
      return err(path_text(path) + " holds more than the launcher reads and could not be set " +
                 "aside, so it is not replaced: " + aside.message());
  }
  return nlohmann::json::object();
}

Status write_hud_file(const fs::Path& path, const nlohmann::json& root) {
  return fs::write_file_atomic(path, hud_pretty(root));
}

Status create_config_dir(const db::ProfileRecord& profile) {
  return fs::create_dirs(hud_config_path(profile).parent_path());
}

// The file's modules, then the layout's, one per id: a later module with a known
// id takes the earlier one's place; elements without a text "id" are dropped.
// Each id is looked up in a hash index, so a file of many modules (up to its
// cap) is merged in one pass.
nlohmann::json merge_modules(const nlohmann::json& file_modules,
                             const nlohmann::json& layout_modules) {
  nlohmann::json out = nlohmann::json::array();
  std::unordered_map<std::string, std::size_t> place;
  auto take = [&](const nlohmann::json& list) {
    if (!list.is_array()) return;
    for (const nlohmann::json& element : list) {
      if (!element.is_object()) continue;
      const auto id_it = element.find("id");
      if (id_it == element.end() || !id_it->is_string()) continue;
      std::string id = id_it->get<std::string>();
      if (id == "ping") id = "server";
      nlohmann::json module = element;
      module["id"] = id;
      const auto [at, added] = place.try_emplace(std::move(id), out.size());
      if (added)
        out.push_back(std::move(module));
      else
        out[at->second] = std::move(module);
    }
  };
  take(file_modules);
  take(layout_modules);
  return out;
}

}  // namespace

fs::Path hud_config_path(const db::ProfileRecord& profile) {
  return fs::Path(profile.gameDir) / "config" / kHudFileName;
}

std::string hud_pretty(const nlohmann::json& value) {
  // Strings that came from the page are UTF-8 already; replacing instead of
  // throwing keeps one stray byte from failing a save.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status ensure_hud_config(const db::ProfileRecord& profile) {
  QX_TRY(create_config_dir(profile));
  const fs::Path path = hud_config_path(profile);
  if (fs::exists(path)) return ok();
  return write_hud_file(path, profile.hudLayout);
}

Status save_hud_layout(const db::ProfileRecord& profile) {
  QX_TRY(create_config_dir(profile));
  const fs::Path path = hud_config_path(profile);
  nlohmann::json root = QX_TRY(working_root(path));

  const nlohmann::json& layout = profile.hudLayout;
  if (layout.is_object() && !layout.empty()) {
    if (const auto preset = layout.find("preset"); preset != layout.end()) root["preset"] = *preset;
    const auto modules = layout.find("modules");
    if (modules != layout.end() && modules->is_array()) {
      const nlohmann::json none;
      const auto file_modules = root.find("modules");
      nlohmann::json merged =
          merge_modules(file_modules != root.end() ? *file_modules : none, *modules);

      const auto old_settings = root.find("settings");
      nlohmann::json settings = old_settings != root.end() && old_settings->is_object()
                                    ? *old_settings
                                    : nlohmann::json::object();
      for (const nlohmann::json& module : merged) {
        const auto key = flag_key(module["id"].get_ref<const std::string&>());
        const auto enabled = module.find("enabled");
        if (key && enabled != module.end() && enabled->is_boolean())
          settings[std::string(*key)] = enabled->get<bool>();
      }
      root["settings"] = std::move(settings);
      root["modules"] = std::move(merged);
    }
  }
  return write_hud_file(path, root);
}

Status save_custom_skin_name(const db::ProfileRecord& profile, std::string_view skin_name) {
  QX_TRY(create_config_dir(profile));
  const fs::Path path = hud_config_path(profile);
  nlohmann::json root = QX_TRY(working_root(path));
  const auto old_settings = root.find("settings");
  nlohmann::json settings = old_settings != root.end() && old_settings->is_object()
                                ? *old_settings
                                : nlohmann::json::object();
  settings["customSkinName"] = text::trim(skin_name);
  root["settings"] = std::move(settings);
  return write_hud_file(path, root);
}

void read_back_hud_layout(db::ProfileRecord& profile) {
  if (!profile.hudLayout.is_object()) return;
  const auto text = read_hud_text(hud_config_path(profile));
  if (!text || !within_module_bound(*text)) return;
  auto file = parse_hud_text(*text);
  if (!file || !file->is_object()) return;
  const auto modules = file->find("modules");
  if (modules == file->end() || !modules->is_array() || modules->empty()) return;
  nlohmann::json layout = profile.hudLayout;
  if (const auto preset = file->find("preset"); preset != file->end())
    layout["preset"] = std::move(*preset);
  layout["modules"] = std::move(*modules);
  // The page sends the listed layout back with every save of the profile: one
  // it may not send would lock the profile, and would swell the list. The
  // stored layout stays listed then, and the file stays as the game left it.
  if (!db::check_hud_layout(layout).ok()) return;
  profile.hudLayout = std::move(layout);
}

Status profiles_save_skin(const db::AppDb& db, const std::string& profile_id,
                          const std::string& skin_name) {
  // Written into the file the game reads: refused past its bound, so a name
  // alone never puts the file past what is read.
  QX_TRY(db::check_skin_name(skin_name));
  return db::with_stored_profile(db, profile_id, [&](const db::ProfileRecord& profile) {
    return save_custom_skin_name(profile, skin_name);
  });
}

}  // namespace qx::minecraft
