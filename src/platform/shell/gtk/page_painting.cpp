/*
 * Decides whether the web processes paint on the CPU and sets the engine's variable before any web
 * view exists. should_paint_on_cpu defers to any value the user already set. Otherwise
 * software_gl_only checks, in order, LIBGL_ALWAYS_SOFTWARE, the NVIDIA control node and the DRM
 * render nodes.
 */
#include "platform/shell/gtk/page_painting.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace qx::gtk {
namespace {

// Unset, empty, "0" and "false" count as off. Any other text, "FALSE" included, forces software.
bool set_and_not_off(const char* value) {
  if (value == nullptr) return false;
  std::string_view v(value);
  return !v.empty() && v != "0" && v != "false";
}

// The node has to be openable for reading and writing; existing is not enough.
bool usable(const std::filesystem::path& device) {
  return ::access(device.c_str(), R_OK | W_OK) == 0;
}

}  // namespace

bool software_gl_only(const EnvLookup& getenv, const std::filesystem::path& dev) {
  if (set_and_not_off(getenv("LIBGL_ALWAYS_SOFTWARE"))) return true;
  // The proprietary NVIDIA driver can run without DRM device nodes.
  if (usable(dev / "nvidiactl")) return false;
  std::error_code ec;
  // A missing or unreadable dev/dri leaves ec set, so the loop does not run and the answer is
  // true. An error part-way through the listing ends the scan.
  for (std::filesystem::directory_iterator it(dev / "dri", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD") && usable(it->path())) return false;
  }
  return true;
}

bool should_paint_on_cpu(const EnvLookup& getenv, const std::filesystem::path& dev) {
  // Any value the user set, "0" included, is their choice.
  if (getenv(kCpuPaintingVariable) != nullptr) return false;
  return software_gl_only(getenv, dev);
}

void choose_page_painting() {
  if (should_paint_on_cpu(std::getenv, "/dev")) ::setenv(kCpuPaintingVariable, "1", 0);
}

}  // namespace qx::gtk
