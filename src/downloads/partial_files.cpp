/*
 * Builds and recognises the names of partial downloads. attempt_temp_path forms
 * "<stem>.tmp.<attempt>[.<token>]" beside the target, and new_partial_path fills the token with
 * the process's owner token and a counter. partial_name parses such a name from the right to
 * recover its owner. A name made with an empty token has no dash and is not recognised.
 */
#include "downloads/partial_files.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace qx::downloads {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::filesystem::path attempt_temp_path(const std::filesystem::path& target, unsigned attempt,
                                        std::string_view call_token) {
  const std::string name = target.filename().string();
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "lib-1.2.jar" gives "lib-1.2". A name with no dot, or whose only
  // dot leads (".profile"), is kept whole.
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string tmp = stem + ".tmp." + std::to_string(attempt);
  if (!call_token.empty()) tmp += "." + std::string(call_token);
  return target.parent_path() / tmp;
}

std::filesystem::path new_partial_path(const std::filesystem::path& target, unsigned attempt) {
  // One counter serves the whole process across threads. Relaxed order is enough because only
  // uniqueness matters, and the +1 makes the first token end in "-1".
  static std::atomic<std::uint64_t> seq{0};
  const std::string token =
      fs::owner_token() + "-" + std::to_string(seq.fetch_add(1, std::memory_order_relaxed) + 1);
  return attempt_temp_path(target, attempt, token);
}

std::optional<fs::WorkName> partial_name(std::string_view name) {
  // <stem>.tmp.<attempt>.<pid>-<n>
  const auto dash = name.rfind('-');
  // Parsed from the right: whatever follows the last dash must be all digits, since it is the
  // counter.
  if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return std::nullopt;
  const auto pid_dot = name.rfind('.', dash);
  if (pid_dot == std::string_view::npos) return std::nullopt;
  // The piece between the dot before that dash and the dash must be an owner token that owner_of
  // accepts.
  const auto owner = fs::owner_of(name.substr(pid_dot + 1, dash - pid_dot - 1));
  if (!owner) return std::nullopt;
  const std::string_view front = name.substr(0, pid_dot);
  const auto attempt_dot = front.rfind('.');
  if (attempt_dot == std::string_view::npos || !all_digits(front.substr(attempt_dot + 1)))
    return std::nullopt;
  // A stem must remain before ".tmp": front ".tmp.0" has attempt_dot 4 and is rejected, while
  // "x.tmp.0" has 5 and passes.
  if (!front.substr(0, attempt_dot).ends_with(".tmp") || attempt_dot <= 4) return std::nullopt;
  return fs::WorkName{owner};
}

}  // namespace qx::downloads
