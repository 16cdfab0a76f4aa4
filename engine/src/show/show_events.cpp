/*
 * Turns picture rectangles and control lists into event values, with each number rounded to one
 * decimal place and each control written as a four-element array.
 */
#include "show/show_events.h"

#include <cmath>

namespace show {

// Scales by ten before rounding, so 3.14159 becomes 31.4159, rounds to 31 and comes back as 3.1.
double round1(double v) { return std::round(v * 10) / 10; }

runtime::EngineEvent rounded_box(const model::Rect& r) {
    return runtime::EngineEvent::array({round1(r.x), round1(r.y), round1(r.w), round1(r.h)});
}

runtime::EngineEvent controls_json(const std::vector<geom::Control>& controls) {
    runtime::EngineEvent out = runtime::EngineEvent::array();
    for (const geom::Control& c : controls) {
        runtime::EngineEvent label = c.label ? runtime::EngineEvent(*c.label) : runtime::EngineEvent();
        out.push_back(runtime::EngineEvent::array({c.number, c.role, std::move(label), rounded_box(c.box)}));
    }
    return out;
}

}  // namespace show
