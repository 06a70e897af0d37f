#pragma once
// Whether the machine has a hardware GPU, judged from the display adapters the
// kernel's DRM layer lists under /sys/class/drm.

#include <filesystem>
#include <string>
#include <string_view>

namespace qx::sysinfo {

// One line per DRM card ("card0", "card1", …, not their connectors): the vendor's
// name from the PCI id and a description of the bound driver. Empty when there
// are no cards.
std::string gpu_adapter_names(const std::filesystem::path& sys_root);

// False when the adapter text names a virtual or software adapter anywhere (one
// virtual adapter beside a real one counts too); true otherwise, also for an
// empty text.
bool adapters_include_hardware_gpu(std::string_view adapter_text);

// Both of the above over `sys_root` (the real one is "/sys").
bool probe_hardware_gpu(const std::filesystem::path& sys_root);

// The answer for this machine, probed once per process; concurrent first callers
// wait for the one probe.
bool detect_gpu_names();

}  // namespace qx::sysinfo
