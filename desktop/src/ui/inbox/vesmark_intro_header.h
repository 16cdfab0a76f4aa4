// The header of the maker's section in the panel's Vesmark view.
//
// Threads: the UI thread, inside a frame.
#pragma once

namespace ui::inbox {

// "Vesmark" and the line on what signing in and connecting give, 2 points apart.
void vesmark_intro_header();

}  // namespace ui::inbox
