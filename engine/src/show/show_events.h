// The numbers and lists of the Show me events: picture numbers rounded to one
// decimal place and the control list in the form `showQuery` sends it.
//
// Threads: any; pure functions.
#pragma once

#include <vector>

#include "runtime/event_writer.h"
#include "show/geom.h"

namespace show {

// v rounded to one decimal place, halves away from zero (12.25 gives 12.3,
// -0.25 gives -0.3).
double round1(double v);

// [x, y, w, h], each rounded with round1.
runtime::EngineEvent rounded_box(const model::Rect& r);

// One array per control, in order: [number, role, label or null, [x, y, w, h]]
// with the box in picture pixels.
runtime::EngineEvent controls_json(const std::vector<geom::Control>& controls);

}  // namespace show
