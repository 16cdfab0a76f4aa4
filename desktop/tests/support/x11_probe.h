// Finds a top-level window by title on the X display the tests run on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace desktop_test {

struct X11Window {
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
    std::string class_name;           // WM_CLASS, its class part
    std::vector<std::string> states;  // the atom names of _NET_WM_STATE
};

struct X11Screen {
    int width = 0, height = 0;
};

// The screen's size; none without a display.
std::optional<X11Screen> x11_screen();
// The first window with the title among the root's children (and theirs).
// With `pid`, only a window of that process (its _NET_WM_PID): the tests'
// own hidden windows carry the same title.
std::optional<X11Window> find_x11_window(const std::string& title, long pid = -1);

}  // namespace desktop_test
