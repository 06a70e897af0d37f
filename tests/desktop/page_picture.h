#pragma once
// What a picture of the launcher's window shows, read from its PNG file: its
// size, how much of it is drawn, and the test skin's yellow band.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace qx::testing {

struct Picture {
  int width = 0, height = 0;
  double not_background = 0;  // share of pixels other than the window's #070B16
  std::size_t colours = 0;
  std::size_t skin_yellow = 0;  // the fake skin's band under the preview's lights
};

inline Picture measure(const std::string& png) {
  Picture p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::set<std::uint32_t> colours;
    std::size_t other = 0;
    for (int y = 0; y < p.height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < p.width; ++x) {
        const std::uint32_t rgb = row[x] & 0xFFFFFFu;
        colours.insert(rgb);
        const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        if (r > 120 && g > r * 7 / 10 && g < r && b < r / 4) ++p.skin_yellow;
        if (rgb != 0x070B16u) ++other;
      }
    }
    p.colours = colours.size();
    p.not_background = double(other) / (double(p.width) * p.height);
  }
  cairo_surface_destroy(s);
  return p;
}

}  // namespace qx::testing
