// The account card: the one place where the user signs in to the maker's
// account or out of it. A framed box (show_card) around the card's body: an
// optional header row with the account state, then while signed out the
// sign-in choices (three web identity providers, or e-mail and password),
// the wait for the browser, or the e-mail form, and the last error.
//
// The card keeps nothing of its own between frames: it reads the account
// state and edits only its view state (the form flag, the e-mail text and the
// password buffer); sign-ins, the cancel and the sign-out become actions.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include "ui/panel/screen_context.h"

namespace account {

// The card in its frame. On every frame in which the account is signed in it
// closes the e-mail form and wipes the password buffer.
void show_card(ui::ScreenContext& ctx, bool header);

// What the frame holds: the header row when asked for or signed in, then the
// signed-out view and the error line.
void card_body(ui::ScreenContext& ctx, bool header, bool signed_in);

}  // namespace account
