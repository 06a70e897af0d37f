#include "downloads/work_in_progress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qx::downloads {
namespace {

constexpr const char* kBusy =
    "Wait for the downloads and installs to finish before clearing launcher data.";
constexpr const char* kClearing = "Launcher data is being cleared; try again once it is done.";

// Clearing waits for every hold of work, wherever it was moved; work waits
// for the clearing.
TEST(WorkInProgress, ClearingAndWorkExcludeEachOther) {
  WorkInProgress work;
  std::vector<WorkInProgress::Hold> holds;
  for (int i = 0; i < 2; ++i) {
    auto held = work.begin_work();
    ASSERT_TRUE(held.ok());
    holds.push_back(std::move(*held));
  }
  EXPECT_EQ(work.begin_clearing().message(), kBusy);
  WorkInProgress::Hold carried = std::move(holds.back());  // as background work carries it
  holds.clear();
  EXPECT_EQ(work.begin_clearing().message(), kBusy);
  carried = WorkInProgress::Hold();

  {
    auto clearing = work.begin_clearing();
    ASSERT_TRUE(clearing.ok()) << clearing.message();
    EXPECT_EQ(work.begin_work().message(), kClearing);
    EXPECT_EQ(work.begin_clearing().message(), kBusy);
  }
  EXPECT_TRUE(work.begin_work().ok());
  EXPECT_TRUE(work.begin_clearing().ok()) << "a hold that ended at once counts no more";
}

}  // namespace
}  // namespace qx::downloads
