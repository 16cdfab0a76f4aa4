// Texts from agents and the AI service, drawn as one wrapped, selectable
// block of light Markdown (see job.h) whose live links can be clicked and
// focused from the keyboard. The caller decides what a clicked link does.
//
// Threads: UI thread only, inside a frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/components/response.h"
#include "ui/markdown/job.h"
#include "ui/text/layout.h"

namespace markdown {

struct Rendered {
    components::Response response;           // of the text block
    std::optional<std::string> clicked_url;  // the link activated in this frame
};

// A text laid out for drawing: the layout and its link spans.
struct Block {
    text::Layout layout;
    std::vector<LinkSpan> links;
};

// The block of a text at a wrap width. Blocks are kept in a cache keyed by
// the text, the style, the line gap and the width (and the fonts they were
// laid out with), so a text shown in every frame is parsed and laid out once.
std::shared_ptr<const Block> layout_block(std::string_view text, const MarkdownStyle& style, float line_gap,
                                          float width);

// Draws the text at the layout's cursor, wrapped at the available width.
// line_gap: extra points between rows (0 keeps the faces' own row height).
Rendered render(std::string_view text, const MarkdownStyle& style, float line_gap = 0);

// The row height in points of Inter Regular at that size.
float row_height(float size);

// One clickable area of a link: the part of its span on one row.
struct LinkArea {
    std::size_t span = 0;  // index of the link span
    std::size_t area = 0;  // its number among the span's areas, from 0
    ImRect rect;           // in screen points
};

// The toolkit id of a link area: the block's id (the response's), "link",
// the span's number and the area's number.
ImGuiID link_area_id(ImGuiID block, std::size_t span, std::size_t area);

// The areas of each link span, row by row, for a layout drawn at origin and
// clipped to clip; empty ones are left out.
std::vector<LinkArea> link_areas(const text::Layout& layout, const std::vector<LinkSpan>& links,
                                 ImVec2 origin, const ImRect& clip);

}  // namespace markdown
