// The Routines screen of the panel: the heading and the two notes, the error
// line, one framed row per routine of the engine's last list (title, task,
// schedule, next and last run, the task the last run launched, and the row's
// commands), and below them the routine editor or "Create a routine". The
// screen keeps nothing between frames: it writes the routine form and
// appends actions, and the App sends the commands.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include "common/json/value.h"
#include "ui/panel/screen_context.h"

namespace ui::routines {

void show_routines_screen(ScreenContext& ctx);

// One routine's framed row; `enabled` says whether its commands can be clicked.
void routine_row(ScreenContext& ctx, const pv::json::Value& routine, bool enabled);

}  // namespace ui::routines
