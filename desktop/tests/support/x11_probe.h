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
std::optional<X11Window> find_x11_window(const std::string& title);

}  // namespace desktop_test
