// One selectable answer of a question card: a rounded row as wide as the
// card with a marker (its number, an empty square for a multi-select
// question, a check when selected), the label and an optional description.
// Selected rows are green; rows of an answered or sending card are dimmed
// (a selected one never). The caller decides what a click means.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/components/response.h"
#include "ui/theme/color.h"

namespace question {

struct OptionLook {
    theme::Rgba fill;                          // background, corner radius 9
    theme::Rgba border;                        // 1 point inside the edge
    theme::Rgba marker;                        // the marker's fill
    std::optional<theme::Rgba> marker_border;  // multi-select, not selected
    theme::Rgba number;                        // the number's colour (single-select, not selected)
};

// The colours of a row.
OptionLook option_look(bool selected, bool disabled, bool multi, bool hovered);

// Alpha dimmed for a disabled row: 0.45 of it, rounded, held to 0..255.
std::uint8_t dimmed(std::uint8_t alpha);

// What the row reports to accessibility tools: the label for a multi-select
// question, else "<number>. <label>".
std::string option_label(int number, std::string_view label, bool multi);

components::Response option_button(ImGuiID id, int number, std::string_view label,
                                   const std::optional<std::string>& description, bool selected,
                                   bool disabled, bool multi);

}  // namespace question
