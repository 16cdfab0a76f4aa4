// The translucent glass panel painted under a window's content: a rounded
// fill, a white highlight that fades out by half height, and an outline that
// is brightest at the top.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>

#include "ui/paint/shapes.h"
#include "ui/theme/color.h"

namespace components {

// The three shapes, in painting order.
std::array<paint::Shape, 3> paint_glass_panel(const ImRect& rect, float corner, theme::Rgba fill);

// The outline's colour at a point: white at 42 % at the top, 10 % at half
// height, 18 % at the bottom.
theme::Rgba fade_white(const ImRect& rect, ImVec2 point);

}  // namespace components
