// The main window: the small edge window the desktop opens first, placed at
// the pill's default place on the first monitor's work area.
#pragma once

#include <string>
#include <vector>

namespace app {

inline constexpr const char* kAppTitle = "Vesmark Pyrvane";
// The application id: the X11 class of every window of ours.
inline constexpr const char* kAppId = "com.vesmark.pyrvane";

// A monitor's work area in screen points.
struct WorkArea {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct NativeWindowOptions {
    std::string title = kAppTitle;
    std::string app_id = kAppId;
    int width = 50;
    int height = 50;
    float x = 100;
    float y = 100;
    bool decorated = false;
    bool transparent = true;
    bool resizable = false;
    bool taskbar = false;
    bool always_on_top = true;
};

// The options for the work areas in the window system's order; without any
// monitor the window stands at (100, 100).
NativeWindowOptions native_window_options(const std::vector<WorkArea>& work_areas);

}  // namespace app
