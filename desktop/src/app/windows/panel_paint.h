// The panel window's paint entry: the Escape key closes the panel's topmost
// layer, then the panel's body draws. Called every frame by the panel
// window's content callback.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <optional>

#include "model/action.h"
#include "model/view_model.h"
#include "ui/panel/screen_context.h"

namespace app::windows {

// What one Escape in the panel does, the first that applies: declines a
// dictation offer shown in the panel, closes a launch preview, closes an
// open chat (the inbox, the agents list or no view showing), else closes
// the panel.
Action panel_escape_action(const model::Model& model);

// Takes one Escape press without modifiers out of the current surface's
// events and the toolkit's key state, so no other widget of the frame sees
// it; false when there was none.
bool take_escape_key();

// Turns an Escape into its action, then draws the panel's contents 380
// points wide up to max_height; returns the height they took.
float paint_panel_window(ui::ScreenContext& ctx, float max_height);

}  // namespace app::windows
