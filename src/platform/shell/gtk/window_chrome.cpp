/*
 * Maps a pointer position in an undecorated window to one of eight resize edges, and each edge to
 * its CSS cursor name.
 */
#include "platform/shell/gtk/window_chrome.h"

namespace qx::gtk {

// Positions outside the window, or inside the border band, give nullopt. Corner zones reach twice
// the border along each side: with border 8 in an 800×600 window, (3, 12) is in the left band and
// within 16 of the top, so NorthWest, while (3, 100) is West. Corners are tested before straight
// edges, so they win.
std::optional<Edge> resize_edge_at(int width, int height, double x, double y, int border) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const double corner = border * 2;
  const bool left = x < border, right = x >= width - border;
  const bool top = y < border, bottom = y >= height - border;
  const bool near_left = x < corner, near_right = x >= width - corner;
  const bool near_top = y < corner, near_bottom = y >= height - corner;
  if ((top && near_left) || (left && near_top)) return Edge::NorthWest;
  if ((top && near_right) || (right && near_top)) return Edge::NorthEast;
  if ((bottom && near_left) || (left && near_bottom)) return Edge::SouthWest;
  if ((bottom && near_right) || (right && near_bottom)) return Edge::SouthEast;
  if (top) return Edge::North;
  if (bottom) return Edge::South;
  if (left) return Edge::West;
  if (right) return Edge::East;
  return std::nullopt;
}

const char* resize_cursor_name(Edge edge) {
  switch (edge) {
    case Edge::North:
    case Edge::South:
      return "ns-resize";
    case Edge::East:
    case Edge::West:
      return "ew-resize";
    case Edge::NorthWest:
    case Edge::SouthEast:
      return "nwse-resize";
    case Edge::NorthEast:
    case Edge::SouthWest:
      return "nesw-resize";
  }
  return "default";
}

}  // namespace qx::gtk
