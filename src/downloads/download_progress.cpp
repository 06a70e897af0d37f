/*
 * Maps a count of finished files in a set to an optional progress step, reporting only every few
 * files and at the last.
 */
#include "downloads/download_progress.h"

#include <algorithm>

namespace qx::downloads {

std::optional<std::uint64_t> version_library_progress(std::uint64_t done, std::uint64_t total) {
  if (total == 0 || done == 0) return std::nullopt;
  if (done != total && done % 6 != 0) return std::nullopt;
  // Six of twelve gives 45 + 300/12 = 70; the last file gives 45 + 50 = 95.
  return std::min<std::uint64_t>(45 + done * 50 / total, 95);
}

namespace {
std::optional<SetReport> set_report(std::uint64_t done, std::uint64_t total, std::uint64_t every,
                                    std::uint64_t base, std::uint64_t span, const char* what) {
  // A done of 0 never reports, even when total is 0.
  if (done == 0 || (done % every != 0 && done != total)) return std::nullopt;
  // done never exceeds total in a set; the clamp keeps a stray call inside the band.
  const std::uint64_t d = std::min(done, std::max<std::uint64_t>(total, 1));
  SetReport r;
  r.message = std::string("Downloading ") + what + " (" + std::to_string(done) + "/" +
              std::to_string(total) + ")...";
  // Library set, 4 of 10: 22 + 104/10 = 32 by integer division; the last file reaches base plus
  // span.
  r.progress = static_cast<std::uint8_t>(base + span * d / std::max<std::uint64_t>(total, 1));
  return r;
}
}  // namespace

std::optional<SetReport> library_set_report(std::uint64_t done, std::uint64_t total) {
  return set_report(done, total, 4, 22, 26, "libraries");
}

std::optional<SetReport> asset_set_report(std::uint64_t done, std::uint64_t total) {
  return set_report(done, total, 40, 60, 34, "assets");
}

}  // namespace qx::downloads
