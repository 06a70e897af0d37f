#pragma once
// The names of the kit's partial files. A download is written beside its
// target under a name that says what it is: the target's name with its last
// extension replaced by "tmp.<attempt>", then a token unique to the process and
// the call ("lib-1.2.tmp.0.4711-12"), so that two downloads never share one
// and a killed run's leftovers can be told from the player's own files.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/owner_tag.h"

namespace qx::downloads {

// `target`'s partial file for attempt `attempt`, with `call_token` after it
// (nothing when empty).
std::filesystem::path attempt_temp_path(const std::filesystem::path& target, unsigned attempt,
                                        std::string_view call_token);
// The same with a new token of this process ("<pid>-<n>").
std::filesystem::path new_partial_path(const std::filesystem::path& target, unsigned attempt);
// Whether a file name has the form new_partial_path gives, and whose it is.
std::optional<fs::WorkName> partial_name(std::string_view name);
inline bool is_partial_name(std::string_view name) {
  return partial_name(name).has_value();
}

}  // namespace qx::downloads
