/*
 * Makes, names and removes build folders. BuildDir::make tries candidate names in order with mkdir
 * until one is free, and make_owned supplies owner-tagged names with a random 8-hex tag. The
 * destructor removes the folder unless place has moved it to its final name. owned_build_name
 * reads that name form back into owner and label.
 */
#include "platform/build_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/owner_tag.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace qx::fs {

namespace {

constexpr std::size_t kTagDigits = 8;

}  // namespace

std::optional<OwnedBuildName> owned_build_name(std::string_view name, std::string_view prefix) {
  const auto owner = owner_in_name(name, prefix);
  if (!owner) return std::nullopt;
  // Whatever follows the first '-' after the prefix: ".qx-building-1234-prof-1a2b3c4d" gives rest
  // "prof-1a2b3c4d", owner 1234 and label "prof".
  const std::string_view rest = name.substr(name.find('-', prefix.size()) + 1);
  if (rest.size() < kTagDigits || !text::is_lower_hex(rest.substr(rest.size() - kTagDigits)))
    return std::nullopt;
  if (rest.size() == kTagDigits) return OwnedBuildName{*owner, {}};
  // A label must have at least one character and a '-' before the tag.
  if (rest.size() < kTagDigits + 2 || rest[rest.size() - kTagDigits - 1] != '-')
    return std::nullopt;
  return OwnedBuildName{*owner, rest.substr(0, rest.size() - kTagDigits - 1)};
}

IoResult<Path> move_to_free_name(const Path& from, const NameTries& names) {
  // Ends only on a successful move, an error other than a taken name, or the names running out.
  for (int n = 0;; ++n) {
    std::optional<Path> candidate = names(n);
    if (!candidate) return unexpected(IoError::os(EEXIST));
    auto moved = move_dir_noreplace(from, *candidate);
    if (moved) return std::move(*candidate);
    if (!name_taken(moved.error())) return unexpected(moved.error());
  }
}

BuildDir::BuildDir(Path path) : path_(std::move(path)) {}

// The moved-from object's path is empty, so its destructor removes nothing.
BuildDir::BuildDir(BuildDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

BuildDir::~BuildDir() {
  // A destructor cannot report, so a failed removal is ignored.
  if (!path_.empty()) (void)qx::fs::remove_all(path_);
}

IoResult<BuildDir> BuildDir::make(const NameTries& names, mode_t mode) {
  for (int n = 0;; ++n) {
    std::optional<Path> candidate = names(n);
    if (!candidate) return unexpected(IoError::os(EEXIST));
    if (::mkdir(candidate->c_str(), mode) == 0) return BuildDir(std::move(*candidate));
    // Any mkdir failure other than EEXIST ends the search with errno's error.
    if (errno != EEXIST) return unexpected(IoError::last_os());
  }
}

IoResult<BuildDir> BuildDir::make_owned(const Path& parent, std::string_view prefix,
                                        std::string_view label, mode_t mode) {
  return make(
      [&](int n) -> std::optional<Path> {
        // After 100 taken names the search gives up with EEXIST.
        if (n == 100) return std::nullopt;
        std::string rest(label);
        if (!rest.empty()) rest += '-';
        rest += uuid::random_v4().substr(0, kTagDigits);
        return parent / owned_name(prefix, rest);
      },
      mode);
}

IoResult<Path> BuildDir::place(const NameTries& names) {
  auto placed = move_to_free_name(path_, names);
  // Cleared only on success; after a failed place the folder is still this object's and is removed
  // on destruction.
  if (placed) path_.clear();
  return placed;
}

}  // namespace qx::fs
