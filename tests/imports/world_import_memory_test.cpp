// A 2 GiB entry streams through bounded memory: measured in a child process
// whose peak resident set is reset before the import.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "imports/import_fixtures.h"
#include "recorder_and_import/imports/world_import.h"
#include "support/temp_dir.h"

namespace qx::imports {
namespace {

namespace stdfs = std::filesystem;
using namespace qx::testing;

constexpr std::uint64_t kEntrySize = std::uint64_t{2} << 30;

// Deflate of kEntrySize zero bytes, made piece by piece, and their CRC-32.
std::pair<std::string, std::uint32_t> deflated_zeros() {
  const std::string piece(1 << 20, '\0');
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  std::vector<char> buf(1 << 16);
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t fed = 0; fed < kEntrySize; fed += piece.size()) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    const int flush = fed + piece.size() >= kEntrySize ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
  }
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = deflate(&z, Z_FINISH);
    out.append(buf.data(), buf.size() - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  deflateEnd(&z);
  return {out, static_cast<std::uint32_t>(crc)};
}

std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
  return 0;
}

TEST(WorldImportMemory, TwoGibEntryStreamsInBoundedMemory) {
  TempDir tmp;
  auto [data, crc] = deflated_zeros();
  ZipEntrySpec big;
  big.name = "Big/region/zeros.mca";
  big.method = kZipDeflate;
  big.compressed = std::move(data);
  big.crc = crc;
  big.size = kEntrySize;
  const auto archive = write_zip(tmp / "Big.zip", {file_entry("Big/level.dat", "L"), big});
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
  std::printf("peak RSS growth while unpacking 2 GiB: %llu KiB\n",
              static_cast<unsigned long long>(growth_kib));
  EXPECT_LT(growth_kib, 32u * 1024) << "peak RSS growth " << growth_kib << " KiB";
  EXPECT_EQ(total, kEntrySize + 1);
  EXPECT_EQ(stdfs::file_size(tmp / "saves/Big/region/zeros.mca"), kEntrySize);
  EXPECT_EQ(stdfs::file_size(tmp / "saves/Big/level.dat"), 1u);
}

}  // namespace
}  // namespace qx::imports
