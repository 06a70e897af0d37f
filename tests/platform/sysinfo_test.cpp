/*
 * Checks SystemInfo against fake trees written into temporary folders: memory and each process's
 * resident memory from a proc-style root, CPU load as the change between successive reads of stat,
 * and free space on the folder given as the second constructor argument. The GPU probe is tested
 * against a fake sys tree, and the parsers and the adapter-text judge are also called directly on
 * strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/fs.h"
#include "platform/sysinfo/gpu_probe.h"
#include "platform/sysinfo/system_info.h"
#include "support/temp_dir.h"

namespace qx::sysinfo {
namespace {

namespace stdfs = std::filesystem;
using qx::testing::TempDir;

// Makes the parent folders first so nested paths such as 4242/status can be written; an ASSERT in
// a void helper only returns from the helper.
void put(const stdfs::path& p, const std::string& text) {
  stdfs::create_directories(p.parent_path());
  ASSERT_TRUE(fs::write_file(p, text).ok());
}

TEST(SystemInfo, ReadsMemoryAndProcessFromFakeProc) {
  TempDir proc;
  put(proc / "meminfo",
      "MemTotal:       16777216 kB\nMemFree:          100000 kB\n"
      "MemAvailable:   11010048 kB\nBuffers:            1 kB\n");
  // VmRSS of 2097152 kB times 1024 is 2 GiB, the value expected below; VmPeak is present to show
  // it is not the figure read.
  put(proc / "4242/status", "Name:\tjava\nVmPeak:\t 9999999 kB\nVmRSS:\t  2097152 kB\n");
  // A status with no VmRSS line gives 0, while a pid with no status file at all, 1 below, gives no
  // value.
  put(proc / "4343/status", "Name:\tzombie\nState:\tZ (zombie)\n");
  SystemInfo info(proc.path(), proc.path());

  const auto mem = info.memory();
  ASSERT_TRUE(mem);
  EXPECT_EQ(mem->total_bytes, 16ULL << 30);
  EXPECT_EQ(mem->available_bytes, 11010048ULL * 1024);
  EXPECT_EQ(info.process_memory_bytes(4242), std::optional<std::uint64_t>(2ULL << 30));
  EXPECT_EQ(info.process_memory_bytes(4343), std::optional<std::uint64_t>(0));
  EXPECT_EQ(info.process_memory_bytes(1), std::nullopt);
}

TEST(SystemInfo, MemoryFallsBackToMemFreeAndFailsWithoutTotal) {
  // Without MemAvailable the available figure is MemFree, 1024 kB giving 1048576 bytes; a missing
  // or non-numeric MemTotal, or no meminfo file, yields nothing.
  EXPECT_EQ(parse_meminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n")->available_bytes, 1024u * 1024);
  EXPECT_FALSE(parse_meminfo("MemFree: 1024 kB\n"));
  EXPECT_FALSE(parse_meminfo("MemTotal: lots kB\n"));
  TempDir empty;
  EXPECT_FALSE(SystemInfo(empty.path(), empty.path()).memory());
}

TEST(SystemInfo, CpuLoadIsSincePreviousCallAfterFirstSinceBoot) {
  TempDir proc;
  // busy = user+nice+system+irq+softirq+steal; idle and iowait are idle.
  put(proc / "stat", "cpu  300 0 100 500 100 0 0 0 0 0\ncpu0 300 0 100 500 100 0 0 0 0 0\n");
  SystemInfo info(proc.path(), proc.path());
  EXPECT_DOUBLE_EQ(info.cpu_usage_percent(), 40.0);  // 400 of 1000 since boot

  put(proc / "stat", "cpu  390 0 100 510 100 0 0 0 0 0\n");
  EXPECT_DOUBLE_EQ(info.cpu_usage_percent(), 90.0);  // 90 of 100 since then

  // No tick has passed: the last figure stands rather than a meaningless 0.
  EXPECT_DOUBLE_EQ(info.cpu_usage_percent(), 90.0);

  // Only idle moves, by 100 ticks, so the busy share is 0 of 100 and the kept 90 gives way.
  put(proc / "stat", "cpu  390 0 100 610 100 0 0 0 0 0\n");
  EXPECT_DOUBLE_EQ(info.cpu_usage_percent(), 0.0);
}

TEST(SystemInfo, CpuLoadWithoutReadableStatIsZero) {
  TempDir proc;
  SystemInfo info(proc.path(), proc.path());
  EXPECT_EQ(info.cpu_usage_percent(), 0.0);
  // A stat with no cpu line, or a cpu line with too few numbers, gives no sample, and the load
  // then reads 0.
  put(proc / "stat", "intr 1 2 3\n");
  EXPECT_EQ(info.cpu_usage_percent(), 0.0);
  EXPECT_FALSE(parse_proc_stat("cpu  1 2\n"));
}

TEST(SystemInfo, DiskFreeComesFromTheFolderFileSystem) {
  TempDir dir;
  EXPECT_TRUE(SystemInfo(dir.path(), dir.path()).disk_available_bytes());
  // A folder that does not exist yields no free-space value.
  EXPECT_FALSE(SystemInfo(dir.path(), dir / "missing").disk_available_bytes());
}

// A fake /sys with one DRM card per (vendor id, driver) pair; connectors beside them.
void add_card(const TempDir& sys, const std::string& card, const std::string& vendor,
              const std::string& driver) {
  // An empty vendor or driver leaves that file out; the driver link points into a bus folder that
  // is never made.
  const auto device = sys / ("class/drm/" + card + "/device");
  stdfs::create_directories(device);
  if (!vendor.empty()) put(device / "vendor", vendor + "\n");
  if (!driver.empty())
    stdfs::create_symlink("../../../bus/pci/drivers/" + driver, device / "driver");
}

TEST(GpuProbe, JudgesAdaptersFromFakeSys) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> cards;  // vendor id, driver
    bool hardware;
  };
  // No cards counts as hardware; vmwgfx, vboxvideo, hyperv_drm and a vendorless simpledrm card
  // count as virtual, and one of them beside a real card makes the answer false; virtio-pci still
  // counts as hardware.
  const Case cases[] = {
      {{}, true},
      {{{"0x10de", "nvidia"}}, true},
      {{{"0x8086", "i915"}, {"0x1002", "amdgpu"}}, true},
      {{{"0x15ad", "vmwgfx"}}, false},
      {{{"0x8086", "i915"}, {"0x80ee", "vboxvideo"}}, false},
      {{{"0x1414", "hyperv_drm"}}, false},
      {{{"", "simpledrm"}}, false},
      {{{"0x1af4", "virtio-pci"}}, true},
  };
  for (const auto& c : cases) {
    TempDir sys;
    int n = 0;
    for (const auto& [vendor, driver] : c.cards)
      add_card(sys, "card" + std::to_string(n++), vendor, driver);
    // A connector and a render node sit beside the cards; the newline count below shows they are
    // not listed as adapters.
    stdfs::create_directories(sys / "class/drm/card0-HDMI-A-1");
    stdfs::create_directories(sys / "class/drm/renderD128");
    const std::string names = gpu_adapter_names(sys.path());
    SCOPED_TRACE(names);
    EXPECT_EQ(static_cast<std::size_t>(std::count(names.begin(), names.end(), '\n')),
              c.cards.size());
    EXPECT_EQ(probe_hardware_gpu(sys.path()), c.hardware);
  }
}

TEST(GpuProbe, VirtualWordsAnywhereInTheText) {
  // Blank text is judged like no cards, as hardware; any single virtual or software-rendered line
  // makes the whole text false.
  EXPECT_TRUE(adapters_include_hardware_gpu("NVIDIA GeForce RTX 4070\n"));
  EXPECT_TRUE(adapters_include_hardware_gpu(" \n\t"));
  EXPECT_FALSE(adapters_include_hardware_gpu("Microsoft Basic Display Adapter\n"));
  EXPECT_FALSE(
      adapters_include_hardware_gpu("Intel(R) UHD Graphics 630\nVirtualBox Graphics Adapter\n"));
  EXPECT_FALSE(adapters_include_hardware_gpu("LLVMPIPE (LLVM 15.0.6, 256 bits)"));
  EXPECT_FALSE(adapters_include_hardware_gpu("Microsoft Remote Display Adapter"));
}

}  // namespace
}  // namespace qx::sysinfo
