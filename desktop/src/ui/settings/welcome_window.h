// The Welcome window: the first-run guide of four pages in a 540 x 640
// window, with step dots, "Back" and the footer button, and the Enter key.
// Page 0 introduces the pyrvane with the count of agents found and the pill
// legend; pages 1 and 2 hold the choices (welcome_choices.h); page 3 says
// "You're set" with a short tour. The painter changes only the step of the
// UI state; finishing leaves as an action.
//
// Threads: the UI thread, inside a frame (the texts: any).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/view_model.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/icons.h"

namespace settings {

inline constexpr float kWelcomeWidth = 540;
inline constexpr float kWelcomeHeight = 640;

// Draws the whole window for one frame; returns its content height, 640.
float show_welcome_window(ui::ScreenContext& ctx);

// One page (0 to 3) into the content area.
void welcome_steps(std::size_t page, ui::ScreenContext& ctx);

// "Pyrvane already found 3 agents on this computer.", or the sentence for none.
std::string agent_count_line(std::size_t agents);

struct TourLine {
    theme::IconKind icon;
    std::string text;
};
// The six lines of page 3's tour.
std::vector<TourLine> welcome_tour_lines(const model::Model& model);

}  // namespace settings
