// One turn of the Ask thread: the question in an amber bubble with its
// pictures, the "Pyrvane" header with the via line, the answer as Markdown
// (or "Thinking…" while none has come), the own-key fallback card, the
// started line and the task problem. Clicks become actions.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include "model/ask/ask.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/color.h"

namespace ui::assistant {

// The answer's colour: amber with a fix offer, red when failed, else near white.
theme::Rgba answer_colour(const model::AssistantTurn& turn);

// Draws the turn at the layout's cursor.
void thread_contents(ScreenContext& ctx, const model::AssistantTurn& turn);

// A row of picture thumbnails, side points square with 6 points between;
// returns the index of the one clicked this frame, or none. A picture whose
// file cannot be read shows the placeholder.
std::optional<std::size_t> thumbnail_row(ScreenContext& ctx, const std::vector<std::string>& paths,
                                         float side, std::string_view tip);

}  // namespace ui::assistant
