// The edge pill's window work each frame: the monitors, the clipboard, show
// and hide, close, styling, hover, expansion, size and position; and after
// its body is drawn, the menu request, the tip bookkeeping and the drag.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/clock.h"
#include "app/windows/geometry.h"
#include "app/windows/window_layer.h"
#include "app/windows/window_state.h"
#include "model/enums.h"

namespace app::windows {

inline constexpr const char* kPillTitle = "Vesmark Pyrvane";
inline constexpr double kHoverHoldSeconds = 3.0;
inline constexpr double kHoverLeaveSeconds = 0.7;

// What the frame hands the pill's window work.
struct PillInputs {
    Instant now;
    std::uint64_t frame = 0;
    float scale = 1;
    model::Edge edge = model::Edge::Right;
    float pill_top = 0.72f;
    bool dictating = false;
    bool panel_open = false;
    bool quit = false;
};

// Runs the window work before drawing; takes a waiting clipboard text.
// Returns whether the pill is expanded.
bool pill_window_work(PillWindow& pill, WindowLayer& layer, const PillInputs& in,
                      std::optional<std::string>& clipboard);

// Applies the answer: opens the menu, keeps the tip, moves the pill while it
// is dragged. Returns the edge and top to store when a drag ended.
std::optional<Drop> pill_after_body(WindowState& windows, WindowLayer& layer, const PillAnswer& answer,
                                    Instant now);

// The snap animation is running.
inline bool pill_snapping(const PillWindow& pill) { return pill.snap_started.has_value(); }

}  // namespace app::windows
