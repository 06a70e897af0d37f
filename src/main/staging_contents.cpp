/*
 * Reads the upload staging folder from the disk to count the usable uploads and their bytes, and
 * to remove upload folders unchanged since before a given time. Both walks go through
 * each_upload_folder, which yields only real folders with an upload folder's name. Every
 * file-system error is taken through an error_code and makes the entry or folder count for nothing
 * instead of failing the call.
 */
#include "main/staging_contents.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace qx::uploads {

namespace {

namespace stdfs = std::filesystem;

// Calls `fn` with each upload folder directly inside `staging` (a real folder,
// not a link, with an upload folder's name).
template <typename Fn>
void each_upload_folder(const stdfs::path& staging, Fn&& fn) {
  std::error_code ec;
  // The loop stops at the first iteration error, so an unreadable staging folder yields no folders
  // at all.
  for (stdfs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    // A link to a folder is passed over, since is_directory follows links while is_symlink does
    // not.
    if (!it->is_directory(kind_ec) || it->is_symlink(kind_ec) ||
        !is_upload_folder_name(it->path().filename().string()))
      continue;
    fn(it->path());
  }
}

// The newest change time of the folder and its entries; nothing when unreadable.
std::optional<stdfs::file_time_type> newest_change(const stdfs::path& folder) {
  std::error_code ec;
  auto newest = stdfs::last_write_time(folder, ec);
  if (ec) return std::nullopt;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code when_ec;
    // The entry itself, never what a link names.
    if (it->is_symlink(when_ec)) continue;
    const auto when = stdfs::last_write_time(it->path(), when_ec);
    // An entry whose time cannot be read leaves the newest time unchanged.
    if (!when_ec) newest = std::max(newest, when);
  }
  return newest;
}

}  // namespace

bool is_upload_folder_name(std::string_view name) {
  const auto dash = name.find('-');
  // Exactly eight characters must follow the first dash and at least one digit precede it:
  // "123-0a1b2c3d" passes, "-0a1b2c3d" and "123-abc" do not.
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 8) return false;
  const auto digits = name.substr(0, dash), hex = name.substr(dash + 1);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         text::is_lower_hex(hex);
}

bool is_staged_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos &&
         text::is_valid_utf8(name);
}

StagedTotals staged_totals(const stdfs::path& staging) {
  StagedTotals totals;
  each_upload_folder(staging, [&](const stdfs::path& folder) {
    bool usable = false;
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code size_ec;
      if (it->is_symlink(size_ec) || !it->is_regular_file(size_ec) ||
          !is_staged_file_name(it->path().filename().string()))
        continue;
      usable = true;
      const auto size = it->file_size(size_ec);
      if (!size_ec) totals.bytes += size;
    }
    // A folder counts as an upload when it holds at least one regular file with a staged file's
    // name, even if that file's size could not be read.
    if (usable) ++totals.uploads;
  });
  return totals;
}

std::size_t sweep_stale_uploads(const stdfs::path& staging, stdfs::file_time_type started) {
  std::vector<stdfs::path> stale;
  // Folders are gathered first and removed after the walk, so nothing is removed while the staging
  // folder is being iterated.
  each_upload_folder(staging, [&](const stdfs::path& folder) {
    const auto changed = newest_change(folder);
    if (changed && *changed < started) stale.push_back(folder);
  });
  std::size_t removed = 0;
  for (const auto& folder : stale) {
    std::error_code ec;
    // A folder counts as removed only when remove_all removed something and reported no error; a
    // partial removal is not counted.
    if (stdfs::remove_all(folder, ec) > 0 && !ec) ++removed;
  }
  return removed;
}

}  // namespace qx::uploads
