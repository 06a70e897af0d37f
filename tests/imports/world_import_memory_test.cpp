// A big entry streams through bounded memory: measured in a child process
// whose peak resident set is reset before the import.
#include <gtest/gtest.h>

#include <cstdio>

#include "imports/import_fixtures.h"
#include "recorder_and_import/imports/world_import.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace qx::imports {
namespace {

namespace stdfs = std::filesystem;
using namespace qx::testing;

// Stored, so that the archive is honest (no inflation) and as big as its data.
constexpr std::uint64_t kEntrySize = std::uint64_t{96} << 20;

TEST(WorldImportMemory, ABigEntryStreamsInBoundedMemory) {
  TempDir tmp;
  const auto archive =
      write_zip(tmp / "Big.zip",
                {file_entry("Big/level.dat", "L"),
                 file_entry("Big/region/zeros.mca", std::string(kEntrySize, '\0'), kZipStored)});
  stdfs::create_directories(tmp / "saves");

  const auto run = qx::testing::peak_in_forked_child([&] {
    RecordingEventSink sink;
    WorldImportReporter reporter(sink);
    auto r = import_world(archive, tmp / "saves", reporter);
    return r.ok() ? std::to_string(r->total_bytes) : "error " + r.message();
  });
  ASSERT_TRUE(run);
  ASSERT_EQ(run->said, std::to_string(kEntrySize + 1));
  const std::uint64_t growth_kib = run->growth / 1024;
  std::printf("peak RSS growth while unpacking 96 MiB: %llu KiB\n",
              static_cast<unsigned long long>(growth_kib));
  EXPECT_LT(growth_kib, 32u * 1024) << "peak RSS growth " << growth_kib << " KiB";
  EXPECT_EQ(stdfs::file_size(tmp / "saves/Big/region/zeros.mca"), kEntrySize);
  EXPECT_EQ(stdfs::file_size(tmp / "saves/Big/level.dat"), 1u);
}

}  // namespace
}  // namespace qx::imports
