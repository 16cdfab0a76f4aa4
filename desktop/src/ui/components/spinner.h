// The busy spinner: twelve spokes whose brightness runs round every 80 ms;
// still under reduced motion.
#pragma once

#include <imgui.h>

#include <array>

#include "ui/components/env.h"
#include "ui/components/response.h"
#include "ui/theme/color.h"

namespace components {

// One spoke of the spinner.
struct Spoke {
    ImVec2 from;        // inner end, points
    ImVec2 to;          // outer end
    float width = 1;    // max(s / 10, 1)
    theme::Rgba color;  // the colour times the spoke's brightness
};

// The phase d: 12 under reduced motion, else 12 - (floor(max(t, 0) / 80) mod 12).
int spinner_phase(double now_ms, bool reduce_motion);

// The twelve spokes of a spinner of side s centred at centre.
std::array<Spoke, 12> spinner_spokes(ImVec2 centre, float s, theme::Rgba color, int phase);

// Allocates a square of side size and paints the spinner in it.
Response paint_spinner(float size, theme::Rgba color, const ui::Environment& env);

}  // namespace components
