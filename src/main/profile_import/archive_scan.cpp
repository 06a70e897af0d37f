/*
 * Reads every entry name of a profile archive once to choose the game version and a top folder to
 * strip. Each name is normalised (backslashes to '/', leading '/' dropped), and skipped names take
 * no part in either choice. scan_archive combines the three helpers and also opens each entry, so
 * a corrupt archive fails before anything is extracted.
 */
#include "main/profile_import/archive_scan.h"

#include <array>

#include "platform/error_texts.h"
#include "platform/text.h"

namespace qx::profile_import {

namespace {

// Tested in this order, so "1.21.11" wins over its prefix "1.21.1".
constexpr std::array<const char*, 14> kVersionCandidates = {
    "26.3",   "1.21.11", "1.21.10", "1.21.8", "1.21.5", "1.21.4", "1.21.1",
    "1.20.4", "1.20.1",  "1.19.4",  "1.18.2", "1.16.5", "1.12.2", "1.8.9"};

// Folders that hold content themselves and so are never a wrapper to strip
// (compared case-sensitively).
constexpr std::array<std::string_view, 5> kContentFolders = {"mods", "saves", "config",
                                                             "shaderpacks", "resourcepacks"};

}  // namespace

std::string normalize_entry_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  // For "//mods/a.jar" the first kept character is at 2 and the result is "mods/a.jar"; a name
  // made only of slashes becomes empty and is then skipped.
  const std::size_t first = out.find_first_not_of('/');
  return first == std::string::npos ? std::string() : out.substr(first);
}

bool is_skipped_name(std::string_view normalized) {
  return normalized.empty() || text::starts_with(normalized, "__MACOSX/");
}

std::optional<std::string> version_in_name(std::string_view normalized) {
  // Lower-casing lets "PACK-1.21.1" match like "pack-1.21.1"; only the first candidate in table
  // order is returned.
  const std::string lower = text::to_lower_ascii(normalized);
  for (const char* v : kVersionCandidates)
    if (lower.find(v) != std::string::npos) return std::string(v);
  return std::nullopt;
}

Result<ArchiveScan> scan_archive(const zip::Archive& archive) {
  ArchiveScan scan;
  std::optional<std::string> top;
  // Stays true only while every counted entry lies in the same top folder that is not a content
  // folder; once false it is never set back.
  bool shared = true;
  bool any = false;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    if (auto r = archive.open_entry(i); !r)
      return err("Corrupt zip entry: " + zip_error_to_string(r.error()));
    const std::string name = normalize_entry_name(archive.entry(i).name);
    if (is_skipped_name(name)) continue;
    any = true;
    // The last name in directory order that holds a version decides.
    if (auto v = version_in_name(name)) scan.version = *v;
    if (!shared) continue;
    const std::size_t slash = name.find('/');
    // A counted entry at the archive root means there is no wrapper folder.
    if (slash == std::string::npos) {
      shared = false;
      continue;
    }
    const std::string first = name.substr(0, slash);
    bool content = false;
    for (const auto f : kContentFolders) content = content || first == f;
    if (content || (top && *top != first)) {
      shared = false;
      continue;
    }
    if (!top) top = first;
  }
  // Example: "Pack/mods/a.jar" and "Pack/config/b.txt" give "Pack/"; adding "readme.txt" or
  // "Other/x" leaves the prefix empty, as does an archive whose entries are all skipped.
  if (any && shared && top) scan.prefix = *top + "/";
  return scan;
}

}  // namespace qx::profile_import
