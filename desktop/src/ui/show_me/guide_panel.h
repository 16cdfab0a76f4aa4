// The Show me view of the panel: what the guide is doing, the captured
// picture with the target marked on it, and the Next, Look again and Stop
// buttons. Drawn each frame from the Show me state object the desktop keeps
// (every key optional; a key of the wrong type counts as absent) and the
// capture in the screen context; it keeps no state but the picture's texture.
//
// Threads: the UI thread, inside the panel's frame.
#pragma once

#include <string_view>
#include <vector>

#include "model/action.h"
#include "ui/panel/screen_context.h"

namespace ui::show {

inline constexpr std::string_view kCaptureTexture = "show-me-capture";

// The text of a phase ("looking" when the state has none); `live` chooses
// the text of "showing".
std::string_view phase_text(std::string_view phase, bool live);

// Draws the view.
void guide_panel(ScreenContext& ctx);

// Draws the row of buttons for the phase; a click on an enabled one pushes
// Action::ShowMeButton with "next", "again" or "stop".
void guide_controls(std::vector<app::Action>& actions, std::string_view phase);

}  // namespace ui::show
