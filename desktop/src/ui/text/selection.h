// Places in a laid-out text for selecting it with the pointer: the byte
// offset under a point, the rectangles a selection covers, and the selected
// characters. A selection is a pair of byte offsets in the joined text of the
// spans (anchor and cursor, in either order).
//
// Pure functions over a Layout.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ui/text/layout.h"

namespace text {

// The place nearest to a point given relative to the layout's top-left: on
// the row under it (the first or last row beyond the ends), before the first
// glyph whose middle lies right of the point, else at the row's end.
std::size_t byte_at(const Layout& layout, ImVec2 local);

// Per row, the rectangle over the glyphs whose first byte lies in the
// selection, relative to the layout's top-left; rows without any are left out.
std::vector<ImRect> selection_rects(const Layout& layout, std::size_t anchor, std::size_t cursor);

// The bytes between the two places, in text order.
std::string selected_text(const Layout& layout, std::size_t anchor, std::size_t cursor);

}  // namespace text
