// The input focus and the pointer for the program's own windows on X11,
// through the window toolkit's connection. Without a window manager nobody
// hands a window the focus when it is shown or clicked, so the program asks
// for it itself; and nobody moves the focus away on a click elsewhere, so a
// popup holds the pointer while it shows and sees such clicks itself.
//
// An X error on these calls (a window that vanished between its mapping and
// the request) makes the call fail; it never ends the program.
//
// Threads: the UI thread (the window toolkit's own X connection).
#pragma once

struct GLFWwindow;

namespace os::x11_focus {

// Whether the window is mapped and viewable now.
bool viewable(GLFWwindow* window);

// Whether the window still exists on the server (another program may have
// destroyed it).
bool exists(GLFWwindow* window);

// Asks for the input focus for the window: with a window manager, an
// activation request as the user's own action (the manager may refuse it);
// without one, the focus is set directly. False while the window is not
// viewable (not mapped yet, or gone): the caller tries again later.
bool request_focus(GLFWwindow* window);

// Holds the pointer and the keyboard for the window, as a popup does: presses
// anywhere else on the screen are reported to it (the program's own windows
// keep their pointer events), and every key goes to it even before a window
// manager has handed it the focus. False while it is not viewable or another
// program holds either. The hold ends with release_input or when the window
// is unmapped.
bool hold_input(GLFWwindow* window);
void release_input();

}  // namespace os::x11_focus
