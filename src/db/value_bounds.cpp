#include "db/value_bounds.h"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/text.h"

namespace qx::db {

namespace {

// The same as stored, or absent before: such a value passes unchecked.
template <typename T>
bool kept(const T* stored, const T& sent) {
  return stored != nullptr && *stored == sent;
}

Status check_path(std::string_view what, std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return err(text::concat({what, " must not contain a NUL character."}));
  if (path.size() > kPathMaxBytes)
    return err(text::concat({what, " is longer than ", std::to_string(kPathMaxBytes), " bytes."}));
  return ok();
}

Status check_game_folder(std::string_view what, std::string_view path) {
  QX_TRY(check_path(what, path));
  if (!std::filesystem::path(path).is_absolute())
    return err(text::concat({what, " must be an absolute path."}));
  return ok();
}

Status check_range(std::string_view what, std::uint32_t value, std::uint32_t low,
                   std::uint32_t high, std::string_view unit) {
  if (value >= low && value <= high) return ok();
  return err(text::concat(
      {what, " must be between ", std::to_string(low), " and ", std::to_string(high), unit, "."}));
}

// C0, DEL and C1 (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

}  // namespace

Status check_profile_name(std::string_view name) {
  const std::size_t chars = text::is_valid_utf8(name) ? text::count_chars(name) : name.size();
  if (chars > kProfileNameMaxChars)
    return err("The profile name must be at most " + std::to_string(kProfileNameMaxChars) +
               " characters long.");
  if (has_control_character(name)) return err("The profile name must not hold control characters.");
  return ok();
}

Status check_settings_change(const LauncherSettings& stored, const LauncherSettings& sent) {
  if (sent.minecraftRootDir != stored.minecraftRootDir)
    QX_TRY(check_game_folder("The game folder", sent.minecraftRootDir));
  if (sent.defaultJavaPath && sent.defaultJavaPath != stored.defaultJavaPath)
    QX_TRY(check_path("The default Java path", *sent.defaultJavaPath));
  if (sent.defaultRamMb != stored.defaultRamMb)
    QX_TRY(check_range("The default memory", sent.defaultRamMb, kMemoryMinMb, kMemoryMaxMb, " MB"));
  if (sent.renderScale != stored.renderScale)
    QX_TRY(check_range("The render scale", sent.renderScale, kRenderScaleMin, kRenderScaleMax, ""));
  return ok();
}

Status check_profile_change(const ProfileRecord* stored, const ProfileRecord& sent) {
  const auto was = [&](auto member) { return stored != nullptr ? &(stored->*member) : nullptr; };
  if (!kept(was(&ProfileRecord::name), sent.name)) QX_TRY(check_profile_name(sent.name));
  if (!kept(was(&ProfileRecord::gameDir), sent.gameDir))
    QX_TRY(check_game_folder("The profile's game folder", sent.gameDir));
  if (sent.javaPath && !kept(was(&ProfileRecord::javaPath), sent.javaPath))
    QX_TRY(check_path("The Java path", *sent.javaPath));
  if (!kept(was(&ProfileRecord::ramMb), sent.ramMb))
    QX_TRY(check_range("The game's memory", sent.ramMb, kMemoryMinMb, kMemoryMaxMb, " MB"));
  if (!kept(was(&ProfileRecord::resolutionWidth), sent.resolutionWidth))
    QX_TRY(check_range("The window width", sent.resolutionWidth, kWindowWidthMin, kWindowSideMax,
                       " pixels"));
  if (!kept(was(&ProfileRecord::resolutionHeight), sent.resolutionHeight))
    QX_TRY(check_range("The window height", sent.resolutionHeight, kWindowHeightMin, kWindowSideMax,
                       " pixels"));
  return ok();
}

}  // namespace qx::db
