#pragma once
// The frame of an undecorated window: the page draws its own title bar, so the
// shell supplies the resize edges along the window's border.

#include <optional>

namespace qx::gtk {

enum class Edge { North, South, East, West, NorthWest, NorthEast, SouthWest, SouthEast };

// Which resize edge (x, y) in a window of width x height lies on, with a band
// `border` pixels wide (corners a little larger so that they are easy to grab).
std::optional<Edge> resize_edge_at(int width, int height, double x, double y, int border);

// The cursor name of CSS for an edge ("nwse-resize" and so on).
const char* resize_cursor_name(Edge edge);

}  // namespace qx::gtk
