// Small pieces several screens share: the Ask input row's round send button,
// the agent kinds a picker can point to besides the listed ones, the welcome
// legend's texts and tour rows, the edge choice's label, the default
// activation word.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/components/response.h"
#include "ui/text/layout.h"
#include "ui/theme/icons.h"

namespace assistant {

// The Ask input row's send button: 22 x 22, an amber disc (35 % when not
// ready) with the ArrowUp in black at 85 %; disabled when not ready.
components::Response send_button(bool ready);

}  // namespace assistant

namespace sessions {

// The ids of the fixed list, in its order, that are not in `shown` and that
// have a home page.
std::vector<std::string_view> unlisted_agent_kinds(std::span<const std::string_view> fixed,
                                                   std::span<const std::string> shown);

}  // namespace sessions

namespace welcome {

// One legend row: a title and a detail.
struct LegendRow {
    std::string_view title;   // "Dim"
    std::string_view detail;  // "Nothing needs you."
};

// Per row, the title (Inter Semibold 13, white) and the detail (Inter Regular
// 12, white at 55 %), each laid out on a single row, never wrapped.
std::vector<std::pair<text::Layout, text::Layout>> legend_row_texts(std::span<const LegendRow> rows);

// One tip row of the welcome tour: an 18-point cell as high as "A" in Inter
// Regular 13 holding a 13 x 13 amber icon, 10 points, then the text in Inter
// Regular 13 at 90 %.
void tour_tip_row(theme::IconKind icon, std::string_view tip);

}  // namespace welcome

namespace settings_ui {

// The label of the edge choice: "Left edge" for "left", "Right edge" for
// anything else, as a styled text.
text::Span edge_label(std::string_view edge_word);

}  // namespace settings_ui

namespace app {

// The activation word the tray window uses when none is stored: "show".
std::string_view default_start_page();

}  // namespace app
