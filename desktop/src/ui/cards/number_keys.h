// The number keys of question cards: while a card's "Use number keys"
// button has keyboard focus, the first press of 1 to 9 in the frame picks an
// option, and the press and its typed digit are taken out of the frame's
// input so that no text field drawn later receives them.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace question {

struct NumberPress {
    std::size_t event = 0;     // its place in the frame's input events
    int option = 0;            // the digit minus 1: 0 to 8
    bool text_follows = true;  // a typed digit follows the press
};

// The first press of 1 to 9 in this frame's events: not a repeat, with none
// of Alt, Ctrl, Shift and Super held. None without a current input list.
std::optional<NumberPress> number_key_pressed();

// Removes the press and, when its text follows, every typed character of
// that digit, from the frame's events and from the toolkit's text input.
void take_number_key(const NumberPress& press);

}  // namespace question

namespace ui::cards {

// The small "Use number keys" button under the id salt; a click gives it
// keyboard focus. True while it has keyboard focus.
bool number_keys_hint(std::string_view id_salt);

}  // namespace ui::cards
