/*
 * Chooses a free folder name in a saves directory for an imported world. A name is cleaned to a
 * small ASCII set, then tried bare, with " (2)" to " (999)", and finally with a local time stamp;
 * world_names turns this into a retry sequence that move_to_free_name and BuildDir::place call
 * after each clash. WorldBuild owns a build folder in the saves directory and places it under such
 * a name, and world_build_name recognises build folder names of the owned form and of the older
 * prefix-and-tag form.
 */
#include "recorder_and_import/imports/world_dir.h"

#include <ctime>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qx::imports {

namespace stdfs = std::filesystem;

namespace {

bool allowed_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '(' || c == ')' || c == '-' || c == '.' || c == '_';
}

// One "_" per character that is not kept; a multi-byte character is one.
std::string clean_world_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out += allowed_name_char(c) ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // The length comes from the lead byte; a stray continuation byte or a lead of 0xF8 or above
    // counts as one byte.
    std::size_t len = 1;
    if (c >= 0xC0 && c < 0xE0)
      len = 2;
    else if (c >= 0xE0 && c < 0xF0)
      len = 3;
    else if (c >= 0xF0 && c < 0xF8)
      len = 4;
    std::size_t j = i + 1;
    // Only continuation bytes are taken, so a cut-short sequence stops early; "é" (C3 A9) becomes
    // a single "_".
    while (j < name.size() && j < i + len && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80)
      ++j;
    out += '_';
    i = j;
  }
  // White space first, then full stops; after cleaning the only white space
  // left is the ASCII space.
  std::string trimmed = text::trim(out);
  const std::size_t first = trimmed.find_first_not_of('.');
  // A name of only dots and spaces, such as "..", gives kDefaultWorldName.
  if (first == std::string::npos) return kDefaultWorldName;
  const std::size_t last = trimmed.find_last_not_of('.');
  trimmed = trimmed.substr(first, last - first + 1);
  return trimmed.empty() ? kDefaultWorldName : trimmed;
}

std::string local_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  // The format gives 15 characters, well inside the buffer; strftime returns 0 on overflow, which
  // would give an empty stamp.
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return std::string(buf, n);
}

}  // namespace

stdfs::path unique_world_dir(const stdfs::path& saves, const std::string& name,
                             std::chrono::system_clock::time_point now) {
  const std::string clean = clean_world_name(name);
  stdfs::path candidate = saves / clean;
  if (!fs::exists(candidate)) return candidate;
  // When every name up to " (999)" exists, the time-stamp form is returned without checking
  // whether it exists.
  for (int n = 2; n <= 999; ++n) {
    candidate = saves / (clean + " (" + std::to_string(n) + ")");
    if (!fs::exists(candidate)) return candidate;
  }
  return saves / (clean + "_" + local_stamp(now));
}

namespace {

// unique_world_dir again after each clash, until it gives the time form a
// second time; then that form with "_2", "_3", ...
fs::NameTries world_names(const stdfs::path& saves, const std::string& name, const WallClock& now) {
  return [saves, name, now, previous = stdfs::path(),
          suffix = 1](int) mutable -> std::optional<stdfs::path> {
    // While suffix is 1, each call works the name out again because the folders may have changed;
    // once it repeats the previous candidate, the sequence switches to "_2", "_3" and so on after
    // that candidate.
    if (suffix == 1) {
      stdfs::path candidate = unique_world_dir(saves, name, now());
      if (candidate != previous) return previous = std::move(candidate);
    }
    // Past suffix 1000000 the sequence ends with nullopt.
    if (++suffix > 1000000) return std::nullopt;
    return previous.string() + "_" + std::to_string(suffix);
  };
}

}  // namespace

Result<stdfs::path> place_world_dir(const stdfs::path& from, const stdfs::path& saves,
                                    const std::string& name, const WallClock& now) {
  auto placed = fs::move_to_free_name(from, world_names(saves, name, now));
  if (!placed) return err(io_error_to_string(placed.error()));
  return *std::move(placed);
}

// ---- the build folder ----

std::optional<fs::WorkName> world_build_name(std::string_view name) {
  // An owned name is a world build only when its label is empty, as WorldBuild::make creates it.
  if (const auto owned = fs::owned_build_name(name, kWorldBuildPrefix))
    return owned->label.empty() ? std::optional<fs::WorkName>(fs::WorkName{owned->owner})
                                : std::nullopt;
  // The older form: the prefix and the tag alone.
  if (!name.starts_with(kWorldBuildPrefix)) return std::nullopt;
  const std::string_view tag = name.substr(kWorldBuildPrefix.size());
  // The old tag must be exactly 8 lowercase hex digits and yields a default WorkName.
  if (tag.size() != 8 || !text::is_lower_hex(tag)) return std::nullopt;
  return fs::WorkName{};
}

WorldBuild::WorldBuild(stdfs::path saves, fs::BuildDir dir)
    : saves_(std::move(saves)), dir_(std::move(dir)) {}

Result<WorldBuild> WorldBuild::make(const stdfs::path& saves) {
  auto dir = fs::BuildDir::make_owned(saves, kWorldBuildPrefix, "");
  if (!dir) return err(io_error_to_string(dir.error()));
  return WorldBuild(saves, std::move(*dir));
}

Result<stdfs::path> WorldBuild::place(const std::string& name) {
  // The real clock is read each time the name sequence needs a time stamp.
  auto placed = dir_.place(world_names(saves_, name, &std::chrono::system_clock::now));
  if (!placed) return err(io_error_to_string(placed.error()));
  return *std::move(placed);
}

}  // namespace qx::imports
