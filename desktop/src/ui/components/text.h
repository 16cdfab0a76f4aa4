// Labels in the seven faces, and the two measuring helpers of the theme.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/components/response.h"
#include "ui/text/layout.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace components {

// The styled text: size, family FACE_FAMILIES[face] and colour; nothing else
// of the text style is set. The variants take, copy or view the text.
text::Span rich_text(std::string text, float size, theme::Face face, theme::Rgba color);
text::Span rich_text_ref(const std::string& text, float size, theme::Face face, theme::Rgba color);
text::Span rich_text_str(std::string_view text, float size, theme::Face face, theme::Rgba color);

// Adds a laid-out text to the layout as one item and paints it; a text cut
// by a row limit shows its full text as a tooltip on hover. The text can be
// selected by dragging over it (shown in the theme's selection fill); Ctrl+C
// copies the selected characters to the clipboard; a click anywhere else, or
// a click without a drag on it, clears the selection. The selection is kept
// per widget id (id 0: an automatic one, auto_id("text")).
Response text_block(const text::Layout& layout, std::string_view accessible_label = {}, ImGuiID id = 0);

// The selection of a text block, as byte offsets in its joined text (equal
// when nothing is selected).
struct TextSelection {
    std::size_t anchor = 0;  // where the drag started
    std::size_t cursor = 0;  // where it is now
};
TextSelection text_selection(ImGuiID id);

// A plain label: the styled text, wrapped to the available width.
Response label(std::string text, float size, theme::Face face, theme::Rgba color);
Response label_ref(const std::string& text, float size, theme::Face face, theme::Rgba color);
Response label_str(std::string_view text, float size, theme::Face face, theme::Rgba color);

// The text laid out on one row in Inter Regular 12: its width and height.
ImVec2 text_size_regular(std::string_view text);

// One row of Inter Semibold 13.5 plus one row of Inter Semibold 10.5.
float two_line_height();

// A span cut to one row of at most max_width points, ending with "…" when cut.
text::Layout one_row(std::string_view text, theme::Face face, float size, theme::Rgba color, float max_width);

}  // namespace components
