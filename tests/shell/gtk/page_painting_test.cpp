/*
 * Checks, case by case, two painting decisions made from a device folder and an environment
 * lookup: whether OpenGL is left to software only, and whether pages are painted on the CPU. Each
 * case gets its own numbered folder of empty device entries under one shared temporary directory,
 * and a lookup over its own variable map, so no case sees another's devices or variables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/shell/gtk/page_painting.h"
#include "support/temp_dir.h"

namespace qx::gtk {
namespace {

// The lambda captures vars by reference, so the map must outlive every call to the lookup. A name
// missing from the map reads as unset (nullptr), and each returned pointer stays valid only as
// long as that map entry does.
EnvLookup lookup_in(const std::map<std::string, std::string>& vars) {
  return [&vars](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

// A device folder holding the named entries ("dri/renderD128", "nvidiactl").
std::filesystem::path device_folder(const std::filesystem::path& root,
                                    const std::vector<std::string>& entries) {
  // The folder is created even when entries is empty, so the "no device folder at all" case hands
  // the functions an existing but empty folder.
  std::filesystem::create_directories(root);
  for (const auto& e : entries) testing::write_all(root / e, "");
  return root;
}

TEST(PagePainting, PaintsOnTheCpuOnlyWhereOpenGlCannotReachAGpu) {
  struct Case {
    const char* name;
    std::vector<std::string> devices;
    std::map<std::string, std::string> vars;
    bool software, cpu;
  } cases[] = {
      {"no device folder at all", {}, {}, true, true},
      {"display node without a render node", {"dri/card0"}, {}, true, true},
      {"render node", {"dri/card0", "dri/renderD128"}, {}, false, false},
      {"NVIDIA control device without DRM", {"nvidiactl"}, {}, false, false},
      {"software forced despite a render node",
       {"dri/renderD128"},
       {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
       true,
       true},
      {"software switch turned off",
       {"dri/renderD128"},
       {{"LIBGL_ALWAYS_SOFTWARE", "0"}},
       false,
       false},
      {"the user's own choice stands, even to paint on the GPU",
       {},
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
       true,
       false},
  };
  testing::TempDir tmp;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The running counter gives each case its own subfolder of tmp, so entries written for one
    // case never leak into the next.
    auto dev = device_folder(tmp.path() / std::to_string(n++), c.devices);
    auto env = lookup_in(c.vars);
    EXPECT_EQ(software_gl_only(env, dev), c.software);
    // The last case shows that the two answers can differ: software_gl_only stays true with no
    // render node, but an explicit WEBKIT_SKIA_ENABLE_CPU_RENDERING of 0 still makes
    // should_paint_on_cpu false.
    EXPECT_EQ(should_paint_on_cpu(env, dev), c.cpu);
  }
}

}  // namespace
}  // namespace qx::gtk
