#pragma once
// How the web process paints the page. With a graphics card it paints through
// OpenGL; where OpenGL can only be Mesa's software renderer (no GPU device, a
// virtual screen, LIBGL_ALWAYS_SOFTWARE), painting "on the GPU" still runs on
// the CPU, through copies and a cache of GPU textures that live in the web
// process's own memory: there the engine is told to paint on the CPU.

#include <filesystem>

#include "platform/shell/gtk/env_lookup.h"

namespace qx::gtk {

// The engine's switch for CPU painting.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// True when OpenGL here cannot reach a GPU: software rendering is forced, or
// `dev` (normally "/dev") holds no render node and no NVIDIA control device.
bool software_gl_only(const EnvLookup& getenv, const std::filesystem::path& dev);

// True when the web processes should be told to paint on the CPU: software
// OpenGL only, and the user has not chosen a painting mode themselves.
bool should_paint_on_cpu(const EnvLookup& getenv, const std::filesystem::path& dev);

// Sets kCpuPaintingVariable when should_paint_on_cpu says so. The web processes
// inherit the environment, so the first shell calls it before any web view.
void choose_page_painting();

}  // namespace qx::gtk
