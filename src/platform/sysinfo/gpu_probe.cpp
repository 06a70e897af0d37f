/*
 * Lists the DRM cards under a sysfs root, names each from its PCI vendor id and bound driver, and
 * scans that text for words of virtual adapters. gpu_adapter_names sorts the card entries and asks
 * adapter_line for one line each. adapters_include_hardware_gpu judges the joined text, and
 * probe_hardware_gpu chains the two. detect_gpu_names caches that answer for "/sys" in a
 * function-local static.
 */
#include "platform/sysinfo/gpu_probe.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"

namespace qx::sysinfo {

namespace {

namespace stdfs = std::filesystem;

struct Name {
  std::string_view key;
  std::string_view name;
};

// PCI vendor ids of the display adapters a desktop or a virtual machine shows.
constexpr Name kVendors[] = {
    {"0x10de", "NVIDIA"},         {"0x1002", "AMD"},         {"0x1022", "AMD"},
    {"0x8086", "Intel"},          {"0x102b", "Matrox"},      {"0x1a03", "ASPEED"},
    {"0x15ad", "VMware"},         {"0x80ee", "VirtualBox"},  {"0x1414", "Microsoft Hyper-V"},
    {"0x1af4", "Red Hat VirtIO"}, {"0x1b36", "Red Hat QXL"}, {"0x1234", "QEMU"},
    {"0x1013", "Cirrus Logic"},
};

// Drivers whose names alone don't say what they drive.
constexpr Name kDrivers[] = {
    {"vmwgfx", "VMware SVGA"},
    {"vboxvideo", "VirtualBox Graphics Adapter"},
    {"hyperv_drm", "Microsoft Hyper-V Video"},
    {"hyperv_fb", "Microsoft Hyper-V Video"},
    // A firmware frame buffer with no GPU driver bound.
    {"simpledrm", "Basic Display Adapter"},
    {"simplefb", "Basic Display Adapter"},
    {"efifb", "Basic Display Adapter"},
    {"vesafb", "Basic Display Adapter"},
    {"ofdrm", "Basic Display Adapter"},
};

// The words that mark a virtual or software adapter.
constexpr std::string_view kVirtualWords[] = {
    "basic display", "basic render", "microsoft remote display",
    "vmware",        "virtualbox",   "hyper-v",
    "llvmpipe",      "swiftshader",  "warp",
};

// Linear scan; an empty result means no key matched, so callers fall back to the raw value.
std::string lookup(const Name* begin, const Name* end, std::string_view key) {
  for (const Name* n = begin; n != end; ++n)
    if (n->key == key) return std::string(n->name);
  return {};
}

// Needs "card" followed by one or more digits only: "card0" passes, while "card0-HDMI-A-1" and a
// bare "card" fail.
bool is_card_name(const std::string& name) {
  if (name.size() <= 4 || name.compare(0, 4, "card") != 0) return false;
  return std::all_of(name.begin() + 4, name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string adapter_line(const stdfs::path& device) {
  std::string vendor_id;
  if (auto v = fs::read_file(device / "vendor"); v)
    vendor_id = text::to_lower_ascii(text::trim(*v));
  std::error_code ec;
  // Without a driver link, ec is set and the empty path makes driver empty.
  const std::string driver = stdfs::read_symlink(device / "driver", ec).filename().string();

  std::string vendor = lookup(std::begin(kVendors), std::end(kVendors), vendor_id);
  if (vendor.empty() && !vendor_id.empty()) vendor = "Vendor " + vendor_id;
  std::string described = lookup(std::begin(kDrivers), std::end(kDrivers), driver);
  if (described.empty()) described = driver;

  // An unlisted vendor id such as "0xabcd" with no driver gives "Vendor 0xabcd"; "0x10de" with
  // driver "nvidia" gives "NVIDIA (nvidia)"; knowing neither gives "Unknown display adapter".
  if (vendor.empty()) return described.empty() ? "Unknown display adapter" : described;
  return described.empty() ? vendor : vendor + " (" + described + ")";
}

}  // namespace

std::string gpu_adapter_names(const stdfs::path& sys_root) {
  std::vector<std::string> cards;
  std::error_code ec;
  for (stdfs::directory_iterator it(sys_root / "class" / "drm", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_card_name(name)) cards.push_back(name);
  }
  // Sorting fixes the unspecified directory order, but lexically: "card10" precedes "card2".
  std::sort(cards.begin(), cards.end());
  std::string out;
  for (const auto& card : cards)
    out += adapter_line(sys_root / "class" / "drm" / card / "device") + "\n";
  return out;
}

bool adapters_include_hardware_gpu(std::string_view adapter_text) {
  // Invalid bytes become U+FFFD, and lower-casing lets the lower-case word list match any case.
  const std::string lower = text::to_lower(text::lossy_utf8(adapter_text));
  // Having no adapter text at all does not count as virtual.
  if (text::trim(lower).empty()) return true;
  for (const auto word : kVirtualWords)
    if (lower.find(word) != std::string::npos) return false;
  return true;
}

bool probe_hardware_gpu(const stdfs::path& sys_root) {
  return adapters_include_hardware_gpu(gpu_adapter_names(sys_root));
}

bool detect_gpu_names() {
  static const bool answer = probe_hardware_gpu("/sys");
  return answer;
}

}  // namespace qx::sysinfo
