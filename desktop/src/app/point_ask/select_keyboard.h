// The keyboard for the Select window. The window covers the display and
// takes every click, so it must also have the keys (Escape cancels, Enter
// takes the whole display), with or without a window manager: once it is
// mapped it is given the input focus and the X keyboard is grabbed for it;
// the grab is released when the window goes, whichever way it goes.
//
// Threads: the UI thread.
#pragma once

struct GLFWwindow;

namespace app {

// Gives the mapped window the input focus and grabs the keyboard for it;
// false while it cannot be had yet (not mapped yet, or another client holds
// a grab): the caller tries again on the next frame.
bool take_select_keyboard(GLFWwindow* window);

// Ends the keyboard grab of this client (nothing when none is held).
void release_select_keyboard();

}  // namespace app
