// One Point & Ask turn as the Point & Ask card lists it: the question, the
// answer (or "Thinking…" while none has come), the service's note, the "via"
// line of an answer from the user's own key and the fix of a failed one.
//
// Threads: the UI thread, inside a frame (answer_colour anywhere).
#pragma once

#include <cstddef>
#include <vector>

#include "model/action.h"
#include "model/ask/ask.h"
#include "ui/components/env.h"
#include "ui/theme/color.h"

namespace ui::point_ask {

// The answer's colour: amber with a fix (failed or not), else red when the
// turn failed, else white at 92 %.
theme::Rgba answer_colour(const model::AskTurn& turn);

// Draws the turn; a clicked link pushes Action::OpenLink, the fix's retry
// pushes Action::PointAskOwnKeyFallback with `index` (the turn's place in
// the Point & Ask turns). The spinner runs on env's clock.
void answer_view(const model::AskTurn& turn, std::vector<app::Action>& actions, std::size_t index,
                 const Environment& env);

// The spinner and "Thinking…", 6 points apart.
void thinking_row(const Environment& env);

}  // namespace ui::point_ask
