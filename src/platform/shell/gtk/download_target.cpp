/*
 * Picks where a download lands in a folder. It uses the last '/'-separated part of the suggested
 * name, then numbered variants of it, until a name has no entry of any kind.
 */
#include "platform/shell/gtk/download_target.h"

#include <string>
#include <system_error>

namespace qx::gtk {

namespace {

bool taken(const std::filesystem::path& p) {
  std::error_code ec;
  // A dangling link counts: writing through it would create a file elsewhere.
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::filesystem::path free_download_path(const std::filesystem::path& dir,
                                         std::string_view suggested) {
  // Only '/' separates here; a backslash stays in the name.
  if (const auto slash = suggested.find_last_of('/'); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  std::string name(suggested);
  if (name.empty() || name == "." || name == "..") name = "download";
  std::filesystem::path first = dir / name;
  if (!taken(first)) return first;
  // stem and extension split at the last dot: when "a.tar.gz" is taken, the next try is "a.tar
  // (2).gz".
  const std::string stem = first.stem().string(), ext = first.extension().string();
  for (int n = 2; n <= 1000; ++n) {
    std::string numbered = stem;
    numbered.append(" (").append(std::to_string(n)).append(")").append(ext);
    std::filesystem::path next = dir / numbered;
    if (!taken(next)) return next;
  }
  // Reached once "stem (1000).ext" is taken as well; on_decide_destination then cancels the
  // download.
  return {};
}

}  // namespace qx::gtk
