/*
 * Checks the values the page sends for settings and profiles against fixed bounds, and cleans
 * names that come from outside. check_settings_change and check_profile_change compare each field
 * with the stored one and run its check only when it changed. Text checks first pass through
 * lossy_utf8, so char_at only walks valid UTF-8. The HUD layout is sized as compact JSON text
 * without ever producing that text.
 */
#include "db/value_bounds.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace qx::db {

namespace {

// The same as stored, or absent before: such a value passes unchecked.
template <typename T>
bool kept(const T* stored, const T& sent) {
  // A null `stored`, as for a new profile, makes every field count as changed, so all of them are
  // checked.
  return stored != nullptr && *stored == sent;
}

Status check_path(std::string_view what, std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return err(text::concat({what, " must not contain a NUL character."}));
  if (path.size() > kPathMaxBytes)
    return err(text::concat({what, " is longer than ", std::to_string(kPathMaxBytes), " bytes."}));
  return ok();
}

Status check_range(std::string_view what, std::uint32_t value, std::uint32_t low,
                   std::uint32_t high, std::string_view unit) {
  // Both bounds are inclusive, and the unit is written only after the upper one.
  if (value >= low && value <= high) return ok();
  return err(text::concat(
      {what, " must be between ", std::to_string(low), " and ", std::to_string(high), unit, "."}));
}

// The character of valid UTF-8 that starts at `i`, and its length.
char32_t char_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = byte(0);
  // The lead byte tells how many continuation bytes follow; a one-byte character is ASCII and is
  // returned as it is.
  len = static_cast<std::size_t>(text::utf8_lead(lead).more) + 1;
  if (len == 1) return lead;
  // The lead keeps its low 7 − len bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. Each continuation byte then adds its low six bits, so C3 A9 gives (0x03 << 6) | 0x29 =
  // 0xE9.
  char32_t c = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (byte(k) & 0x3F);
  return c;
}

// C0, DEL, C1.
bool is_control(char32_t c) {
  // Tab, line feed and carriage return lie in C0, so they count as control characters too.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Direction embeddings, overrides and isolates reorder what follows them, so a
// name could show as another; line and paragraph separators break it apart.
bool is_layout_breaking(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

// Whether `pred` holds for some character of valid UTF-8 `s`.
template <typename Pred>
bool any_char(std::string_view s, Pred pred) {
  // Each char_at call sets `len`, so the loop steps by whole characters; callers pass lossy_utf8
  // output for the steps to line up.
  for (std::size_t i = 0, len = 0; i < s.size(); i += len)
    if (pred(char_at(s, i, len))) return true;
  return false;
}

bool has_visible_char(std::string_view s) {
  return any_char(s, [](char32_t c) { return !text::is_unicode_whitespace(c); });
}

bool is_dots(std::string_view s) {
  // The text is trimmed first, so " .. " also counts.
  const std::string trimmed = text::trim(s);
  return trimmed == "." || trimmed == "..";
}

Status check_short_text(std::string_view what, std::string_view value, std::size_t max_chars) {
  // Invalid bytes are replaced first, so count_chars and any_char both work on valid UTF-8.
  const std::string valid = text::lossy_utf8(value);
  if (text::count_chars(valid) > max_chars)
    return err(
        text::concat({what, " must be at most ", std::to_string(max_chars), " characters long."}));
  if (any_char(valid, is_control))
    return err(text::concat({what, " must not hold control characters."}));
  return ok();
}

// A text's length alone. A character takes at most four bytes, and so does a
// run of bytes that are no UTF-8 (counted as one): only a text between the
// bound and four times it needs counting.
Status check_length(std::string_view what, std::string_view value, std::size_t max_chars) {
  // With a bound of 64: up to 64 bytes pass at once, 65 to 256 bytes are counted, and more than
  // 256 fail without counting.
  if (value.size() <= max_chars) return ok();
  if (value.size() <= 4 * max_chars && text::count_chars(text::lossy_utf8(value)) <= max_chars)
    return ok();
  return err(
      text::concat({what, " must be at most ", std::to_string(max_chars), " characters long."}));
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A word of the page's own vocabulary ("custom", "fabric", "low-end", "vulkan").
Status check_word(std::string_view what, std::string_view value) {
  // The length is in bytes, and every byte must be an ASCII letter, digit, '-', '_' or '.':
  // "low-end" passes, "low end" and "" fail.
  bool word = !value.empty() && value.size() <= kWordMaxChars;
  for (const char c : value) word = word && (is_ascii_alnum(c) || c == '-' || c == '_' || c == '.');
  if (word) return ok();
  return err(text::concat({what, " must be a word of 1 to ", std::to_string(kWordMaxChars),
                           " letters, digits, '-', '_' or '.'."}));
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A CSS colour in hexadecimal notation: #rgb, #rgba, #rrggbb or #rrggbbaa.
Status check_accent_colour(std::string_view colour) {
  const std::size_t digits = colour.size() - 1;
  bool hex = colour.starts_with('#') && (digits == 3 || digits == 4 || digits == 6 || digits == 8);
  // "#1a2b3c" has 6 digits, all of them hexadecimal, and passes; "#12345" has 5 and fails, as does
  // any text without a leading '#'.
  for (std::size_t i = 1; hex && i < colour.size(); ++i) hex = is_hex_digit(colour[i]);
  if (hex) return ok();
  return err("The accent colour must be '#' followed by 3, 4, 6 or 8 hexadecimal digits.");
}

// The id goes into the sign-in address and the token requests; the service's
// ids are 16 hexadecimal digits or a GUID.
Status check_client_id(std::string_view id) {
  // Only ASCII letters, digits and '-' pass, so a GUID written inside braces fails.
  bool token = !id.empty() && id.size() <= kClientIdMaxChars;
  for (const char c : id) token = token && (is_ascii_alnum(c) || c == '-');
  if (token) return ok();
  return err("The Microsoft client id must be 1 to " + std::to_string(kClientIdMaxChars) +
             " ASCII letters, digits or '-'.");
}

// The bytes `s` takes as a JSON string, quotes included (UTF-8 kept as it is).
std::uint64_t json_text_bytes(std::string_view s) {
  // Starts at 2 for the quotes. Quote, backslash and the five named control characters take two
  // bytes each, any other byte below 0x20 takes six, and every other byte takes one: a\nb counts 2
  // + 1 + 2 + 1 = 6.
  std::uint64_t n = 2;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      n += 2;
    else
      n += b < 0x20 ? 6 : 1;
  }
  return n;
}

// The bytes a scalar takes in compact JSON text.
std::uint64_t json_scalar_bytes(const nlohmann::json& v) {
  if (v.is_string()) return json_text_bytes(v.get_ref<const std::string&>());
  // Bytes are written as a list of numbers of up to three digits.
  if (v.is_binary()) return 32 + 4 * v.get_binary().size();
  // Numbers, booleans and null are measured by dumping them, which gives their compact form.
  return v.dump().size();
}

}  // namespace

Status check_game_folder(std::string_view what, std::string_view path) {
  QX_TRY(check_path(what, path));
  if (!std::filesystem::path(path).is_absolute())
    return err(text::concat({what, " must be an absolute path."}));
  bool names_a_folder = false;
  std::size_t i = 0;
  // Only '/' splits parts. "/" and "/./" have no part other than "" and ".", so they are refused
  // as the root; "/games/../x" fails on ".."; "/games" passes.
  while (i <= path.size()) {
    const std::size_t j = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, j - i);
    if (part == "..") return err(text::concat({what, " must not contain \"..\" parts."}));
    if (!part.empty() && part != ".") names_a_folder = true;
    i = j + 1;
  }
  if (!names_a_folder) return err(text::concat({what, " must not be the root folder."}));
  return ok();
}

Status check_hud_layout(const nlohmann::json& layout) {
  if (layout.is_object()) {
    // A "modules" list over its limit is refused before the walk, with its own message; every
    // other member is bounded only by the general limits below.
    const auto modules = layout.find("modules");
    if (modules != layout.end() && modules->is_array() && modules->size() > kHudLayoutMaxModules)
      return err("The HUD layout holds more than " + std::to_string(kHudLayoutMaxModules) +
                 " modules.");
  }
  // Walked without recursion, each value counted as it is met and a list's
  // entries before they are visited: a layout of millions of values is
  // refused at its first list that holds too many.
  std::vector<std::pair<const nlohmann::json*, int>> pending{{&layout, 1}};
  // The root counts as one value, and each list or object adds its number of entries when it is
  // taken from the stack.
  std::size_t values = 1;
  std::uint64_t bytes = 0;
  while (!pending.empty()) {
    // The stack makes the walk depth-first. Only a list or object deeper than kHudLayoutMaxDepth
    // is refused; a scalar is never refused for its level.
    const auto [value, level] = pending.back();
    pending.pop_back();
    if (value->is_structured()) {
      if (level > kHudLayoutMaxDepth)
        return err("The HUD layout is nested deeper than " + std::to_string(kHudLayoutMaxDepth) +
                   " levels.");
      values += value->size();
      if (values > kHudLayoutMaxValues)
        return err("The HUD layout holds more than " + std::to_string(kHudLayoutMaxValues) +
                   " values.");
      // Brackets and the commas between the entries.
      bytes += 2 + (value->empty() ? 0 : value->size() - 1);
      if (value->is_object())
        for (const auto& [key, member] : value->items()) {
          bytes += json_text_bytes(key) + 1;
          pending.emplace_back(&member, level + 1);
        }
      else
        for (const auto& element : *value) pending.emplace_back(&element, level + 1);
    } else {
      bytes += json_scalar_bytes(*value);
    }
    // The running total is checked after every value, so an oversized layout fails as soon as it
    // passes the limit.
    if (bytes > kHudLayoutMaxBytes)
      return err("The HUD layout is larger than " + std::to_string(kHudLayoutMaxBytes >> 10) +
                 " KiB.");
  }
  return ok();
}

Status check_page_id(std::string_view what, std::string_view id) {
  // Only the length in bytes is bounded; an empty id passes.
  if (id.size() <= kIdMaxBytes) return ok();
  return err(text::concat({what, " is longer than ", std::to_string(kIdMaxBytes), " bytes."}));
}

Status check_profile_name(std::string_view name) {
  // The checks run in order and the first failure is returned: length and control characters, then
  // layout-breaking characters, then at least one character that is not whitespace, then "." or
  // "..".
  QX_TRY(check_short_text("The profile name", name, kProfileNameMaxChars));
  const std::string valid = text::lossy_utf8(name);
  if (any_char(valid, is_layout_breaking))
    return err(
        "The profile name must not hold direction embedding, override or isolate characters, or "
        "line or paragraph separators.");
  if (!has_visible_char(valid)) return err("The profile name must not be empty.");
  if (is_dots(valid)) return err("The profile name must not be \".\" or \"..\".");
  return ok();
}

Status check_optimization_preset(std::string_view preset) {
  return check_word("The optimisation preset", preset);
}

Status check_loader_version(std::string_view version) {
  // Unlike a game version, a loader version is also refused for layout-breaking characters and for
  // being "." or "..".
  QX_TRY(check_short_text("The loader version", version, kVersionMaxChars));
  if (any_char(text::lossy_utf8(version), is_layout_breaking))
    return err(
        "The loader version must not hold direction embedding, override or isolate characters, "
        "or line or paragraph separators.");
  if (is_dots(version)) return err("The loader version must not be \".\" or \"..\".");
  return ok();
}

Status check_game_version(std::string_view version) {
  return check_short_text("The game version", version, kVersionMaxChars);
}

Status check_mod_loader(std::string_view loader) {
  return check_word("The mod loader", loader);
}

Status check_skin_name(std::string_view name) {
  // These four texts are bounded in length only; control characters are not refused.
  return check_length("The skin name", name, kSkinNameMaxChars);
}

Status check_server_address(std::string_view address) {
  return check_length("The server address", address, kServerAddressMaxChars);
}

Status check_hotkey(std::string_view what, std::string_view keys) {
  return check_length(what, keys, kHotkeyMaxChars);
}

Status check_download_loader(std::string_view loader) {
  return check_length("The mod loader", loader, kDownloadLoaderMaxChars);
}

Status check_new_profile_texts(std::string_view mc_version, std::string_view mod_loader,
                               std::string_view kind) {
  QX_TRY(check_game_version(mc_version));
  QX_TRY(check_mod_loader(mod_loader));
  return check_word("The profile kind", kind);
}

std::string outside_profile_name(std::string_view raw, std::string_view fallback, NameEdges edges,
                                 std::size_t max_chars) {
  const std::string valid = text::lossy_utf8(raw);
  std::string kept_chars;
  kept_chars.reserve(valid.size());
  // Control and layout-breaking characters are dropped here rather than refused.
  for (std::size_t i = 0, len = 0; i < valid.size(); i += len) {
    const char32_t c = char_at(valid, i, len);
    if (!is_control(c) && !is_layout_breaking(c)) kept_chars.append(valid, i, len);
  }
  // The trim comes before the cut, so with NameEdges::Trim leading spaces do not use up max_chars.
  if (edges == NameEdges::Trim) kept_chars = text::trim(kept_chars);
  std::string name(text::first_chars(kept_chars, max_chars));
  // Example: "\x01..\x01" keeps "..", so `fallback` is returned, as it is for a name left empty or
  // made only of whitespace.
  if (!has_visible_char(name) || is_dots(name)) return std::string(fallback);
  return name;
}

Status check_settings_change(const LauncherSettings& stored, const LauncherSettings& sent) {
  // An unchanged value passes even when it lies out of bounds.
  if (sent.minecraftRootDir != stored.minecraftRootDir)
    QX_TRY(check_game_folder("The game folder", sent.minecraftRootDir));
  // An absent Java path is not checked, and a present one only when it differs from the stored
  // one.
  if (sent.defaultJavaPath && sent.defaultJavaPath != stored.defaultJavaPath)
    QX_TRY(check_path("The default Java path", *sent.defaultJavaPath));
  if (sent.defaultRamMb != stored.defaultRamMb)
    QX_TRY(check_range("The default memory", sent.defaultRamMb, kMemoryMinMb, kMemoryMaxMb, " MB"));
  if (sent.renderScale != stored.renderScale)
    QX_TRY(check_range("The render scale", sent.renderScale, kRenderScaleMin, kRenderScaleMax, ""));
  if (sent.accentColor != stored.accentColor) QX_TRY(check_accent_colour(sent.accentColor));
  if (sent.microsoftClientId != stored.microsoftClientId)
    QX_TRY(check_client_id(sent.microsoftClientId));
  return ok();
}

Status check_profile_change(const ProfileRecord* stored, const ProfileRecord& sent) {
  // `was` maps a pointer to member to that member of the stored profile, or to null for a new
  // profile, for kept to compare.
  const auto was = [&](auto member) { return stored != nullptr ? &(stored->*member) : nullptr; };
  // A stored profile is found by its id, so only a new one brings its own.
  if (stored == nullptr) QX_TRY(check_page_id("The profile id", sent.id));
  if (!kept(was(&ProfileRecord::createdAt), sent.createdAt))
    QX_TRY(check_short_text("The creation time", sent.createdAt, kTimeMaxChars));
  // Only a new profile keeps the page's: a stored one keeps the time its
  // launches stamped (save_profile).
  if (stored == nullptr && sent.lastPlayedAt)
    QX_TRY(check_short_text("The last start time", *sent.lastPlayedAt, kTimeMaxChars));
  if (!kept(was(&ProfileRecord::name), sent.name)) QX_TRY(check_profile_name(sent.name));
  if (!kept(was(&ProfileRecord::kind), sent.kind))
    QX_TRY(check_word("The profile kind", sent.kind));
  if (!kept(was(&ProfileRecord::mcVersion), sent.mcVersion))
    QX_TRY(check_game_version(sent.mcVersion));
  if (!kept(was(&ProfileRecord::modLoader), sent.modLoader))
    QX_TRY(check_mod_loader(sent.modLoader));
  // An optional field is checked only when it is present and changed, so removing one always
  // passes.
  if (sent.loaderVersion && !kept(was(&ProfileRecord::loaderVersion), sent.loaderVersion))
    QX_TRY(check_short_text("The loader version", *sent.loaderVersion, kVersionMaxChars));
  if (!kept(was(&ProfileRecord::gameDir), sent.gameDir))
    QX_TRY(check_game_folder("The profile's game folder", sent.gameDir));
  if (sent.javaPath && !kept(was(&ProfileRecord::javaPath), sent.javaPath))
    QX_TRY(check_path("The Java path", *sent.javaPath));
  if (!kept(was(&ProfileRecord::jvmArgs), sent.jvmArgs)) {
    // The JVM options get only a NUL check and a byte-length check; their content is not parsed
    // here.
    if (sent.jvmArgs.find('\0') != std::string::npos)
      return err("The JVM options must not contain a NUL character.");
    if (sent.jvmArgs.size() > kJvmArgsMaxBytes)
      return err("The JVM options are longer than " + std::to_string(kJvmArgsMaxBytes) + " bytes.");
  }
  if (!kept(was(&ProfileRecord::optimizationPreset), sent.optimizationPreset))
    QX_TRY(check_optimization_preset(sent.optimizationPreset));
  if (sent.renderer && !kept(was(&ProfileRecord::renderer), sent.renderer))
    QX_TRY(check_word("The renderer", *sent.renderer));
  if (!kept(was(&ProfileRecord::hudLayout), sent.hudLayout))
    QX_TRY(check_hud_layout(sent.hudLayout));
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
