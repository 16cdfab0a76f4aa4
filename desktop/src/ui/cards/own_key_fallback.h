// The card under an answer that failed with the user's own AI key: one
// button for the offered fix. "Edit key" and "Open Settings" open Settings on
// the Vesmark page; "Ask Vesmark's AI instead" pushes the caller's retry
// action (the Ask turn's, the Point & Ask turn's or the Show me round's).
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <string_view>
#include <vector>

#include "model/action.h"
#include "model/enums.h"

namespace ui::cards {

// The fix's button caption and hover text.
struct FixButton {
    std::string_view caption;
    std::string_view tip;
};
FixButton fix_button(model::Fix fix);

// Draws the fix's button; a click pushes its action (retry only for
// useVesmark; otherwise retry is dropped).
void own_key_fallback(std::vector<app::Action>& actions, model::Fix fix, app::Action retry);

}  // namespace ui::cards
