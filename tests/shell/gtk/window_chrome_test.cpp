// The resize-edge geometry needs no display.
#include <gtest/gtest.h>

#include "platform/shell/gtk/window_chrome.h"

namespace qx::gtk {
namespace {

TEST(ResizeEdges, BandsAndCornersOfAnUndecoratedWindow) {
  struct Case {
    double x, y;
    std::optional<Edge> edge;
  } cases[] = {
      {640, 400, std::nullopt},  {640, 0, Edge::North},        {640, 799, Edge::South},
      {0, 400, Edge::West},      {1279, 400, Edge::East},      {0, 0, Edge::NorthWest},
      {10, 2, Edge::NorthWest},  {2, 10, Edge::NorthWest},     {1279, 0, Edge::NorthEast},
      {0, 799, Edge::SouthWest}, {1275, 795, Edge::SouthEast}, {640, 6, std::nullopt},
      {-1, 400, std::nullopt},   {1280, 400, std::nullopt},    {20, 3, Edge::North},
  };
  // For a 1280 by 800 window with a 6-pixel band, y from 0 to 5 is the north band, so (640,6) hits
  // nothing. Corners reach further along the edges: (10,2) and (2,10) are north-west while (20,3)
  // is only north. Points off the window, such as x of -1 or 1280, give no edge.
  for (const auto& c : cases)
    EXPECT_EQ(resize_edge_at(1280, 800, c.x, c.y, 6), c.edge) << c.x << "," << c.y;
}

}  // namespace
}  // namespace qx::gtk
