// The Select window of Point & Ask: the frozen picture of the display, the
// dimming with the selection cut out, its frame, handles and size readout,
// and the hint; and the gesture that turns the pointer and the keys into one
// outcome: a rectangle in the window's points, or cancel.
//
// Threads: the UI thread, inside the Select window's frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ui/assets/texture.h"
#include "ui/paint/shapes.h"

namespace ui::select {

inline constexpr const char* kHintWindows =
    "Drag to select an area \u00b7 Click a window \u00b7 Esc to cancel";
inline constexpr const char* kHintScreen =
    "Drag to select an area \u00b7 Click for the whole screen \u00b7 Esc to cancel";
// The smallest drag, in points on each side, that selects its own rectangle.
inline constexpr float kMinSelection = 8;

struct Selected {
    ImRect rect;  // window points
};
struct Cancelled {};

// Kept by the App between frames; the outcome is taken (and the state
// cleared) by the windows code in the frame that sets it.
struct SelectState {
    struct Drag {
        ImVec2 start;
        ImVec2 current;
    };
    std::optional<Drag> drag;
    std::optional<Selected> selected;
    bool cancelled = false;
    // The window's content rectangle, written every frame.
    ImRect window_rect{
        ImVec2(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()),
        ImVec2(-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity())};

    bool decided() const { return selected.has_value() || cancelled; }
};

// The rectangle spanned by two corners, whichever way they were dragged.
ImRect span(ImVec2 a, ImVec2 b);

// "W × H" in physical pixels: points times pixels per point, rounded,
// saturating at the largest 32-bit integer; a non-number counts 0.
std::string size_readout(ImVec2 size_points, float pixels_per_point);

// The dimming, and with a selection its frame and corner handles, in
// painting order.
std::vector<paint::Shape> overlay_shapes(const ImRect& window, const std::optional<ImRect>& selection);

// Paints the overlay: the shapes above, the size readout in physical
// pixels, and the hint (its wording by `window_hit_test`).
void region_select(const ImRect& window, const std::optional<ImRect>& selection, bool window_hit_test,
                   float pixels_per_point);

// One frame of the window: the frozen picture (when there is one) over
// `size`, the gesture and the overlay; sets the state's outcome once.
void select_viewport(SelectState& state, const std::optional<assets::Texture>& frozen, ImVec2 size,
                     bool window_hit_test, float pixels_per_point);

}  // namespace ui::select
