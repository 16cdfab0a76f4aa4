// What every screen gets from its host each frame besides the view model.
#pragma once

#include <string>

namespace ui {

struct Environment {
    std::string home;            // the user's home folder, as text
    double now_ms = 0;           // current time, milliseconds since the Unix epoch
    bool reduce_motion = false;  // the user asked for less motion
    bool usage_counts = false;   // usage counts are shared (the live App asks the analytics state)
};

}  // namespace ui
