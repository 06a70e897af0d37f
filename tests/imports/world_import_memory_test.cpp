// A big entry streams through bounded memory: measured in a child process
// whose peak resident set is reset before the import.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "imports/import_fixtures.h"
#include "recorder_and_import/imports/world_import.h"
#include "support/temp_dir.h"

namespace qx::imports {
namespace {

namespace stdfs = std::filesystem;
using namespace qx::testing;

// Stored, so that the archive is honest (no inflation) and as big as its data.
constexpr std::uint64_t kEntrySize = std::uint64_t{96} << 20;

std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
  return 0;
}

TEST(WorldImportMemory, ABigEntryStreamsInBoundedMemory) {
  TempDir tmp;
  const auto archive =
      write_zip(tmp / "Big.zip",
                {file_entry("Big/level.dat", "L"),
                 file_entry("Big/region/zeros.mca", std::string(kEntrySize, '\0'), kZipStored)});
  stdfs::create_directories(tmp / "saves");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak
    const std::uint64_t before = status_kib("VmRSS:");
    RecordingEventSink sink;
    WorldImportReporter reporter(sink);
    auto r = import_world(archive, tmp / "saves", reporter);
    const std::uint64_t peak = status_kib("VmHWM:");
    const std::string line = r.ok() ? std::to_string(peak > before ? peak - before : 0) + " " +
                                          std::to_string(r->total_bytes)
                                    : "error " + r.message();
    (void)!::write(fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream in(got);
  std::uint64_t growth_kib = 0, total = 0;
  in >> growth_kib >> total;
  ASSERT_FALSE(in.fail()) << got;
  std::printf("peak RSS growth while unpacking 96 MiB: %llu KiB\n",
              static_cast<unsigned long long>(growth_kib));
  EXPECT_LT(growth_kib, 32u * 1024) << "peak RSS growth " << growth_kib << " KiB";
  EXPECT_EQ(total, kEntrySize + 1);
  EXPECT_EQ(stdfs::file_size(tmp / "saves/Big/region/zeros.mca"), kEntrySize);
  EXPECT_EQ(stdfs::file_size(tmp / "saves/Big/level.dat"), 1u);
}

}  // namespace
}  // namespace qx::imports
