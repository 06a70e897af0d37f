/*
 * Pins the progress numbers reported while libraries and assets download, including which steps
 * report at all.
 */
#include "downloads/download_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qx::downloads {
namespace {

TEST(DownloadProgress, VersionLibrarySteps) {
  std::vector<std::uint64_t> reported;
  for (std::uint64_t d = 1; d <= 13; ++d)
    if (auto p = version_library_progress(d, 13)) reported.push_back(*p);
  // Of 13 steps, only three report.
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{68, 91, 95}));
  // Finishing the set reports 95, never 100.
  EXPECT_EQ(version_library_progress(6, 6), 95u);  // capped below the finish
  EXPECT_EQ(version_library_progress(1, 1), 95u);
  // An empty set reports nothing.
  EXPECT_EQ(version_library_progress(0, 0), std::nullopt);
}

TEST(DownloadProgress, LaunchSetReports) {
  std::vector<std::pair<std::string, int>> libs, assets;
  for (std::uint64_t d = 1; d <= 10; ++d)
    if (auto r = library_set_report(d, 10)) libs.emplace_back(r->message, r->progress);
  for (std::uint64_t d = 1; d <= 100; ++d)
    if (auto r = asset_set_report(d, 100)) assets.emplace_back(r->message, r->progress);
  // Both sets report at 40% and 80% of their count and at the end: 4, 8 and 10 of 10, and 40, 80
  // and 100 of 100.
  EXPECT_EQ(libs,
            (std::vector<std::pair<std::string, int>>{{"Downloading libraries (4/10)...", 32},
                                                      {"Downloading libraries (8/10)...", 42},
                                                      {"Downloading libraries (10/10)...", 48}}));
  EXPECT_EQ(assets,
            (std::vector<std::pair<std::string, int>>{{"Downloading assets (40/100)...", 73},
                                                      {"Downloading assets (80/100)...", 87},
                                                      {"Downloading assets (100/100)...", 94}}));
}

}  // namespace
}  // namespace qx::downloads
