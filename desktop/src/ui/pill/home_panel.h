// The edge pill's body: glass, the logo with its glow, the waiting badge,
// the engine's status dot and, when expanded, the rail of four buttons. It
// keeps nothing between frames; the frame applies what it answers.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/view_model.h"
#include "ui/assets/assets.h"
#include "ui/paint/shapes.h"
#include "ui/theme/color.h"

namespace ui {

// What a click on the pill asks for.
enum class PillClick : std::uint8_t {
    None,
    ToggleAssistant,  // the logo or the first rail button
    StartPointAsk,
    OpenNewSession,
    ToggleInbox,
};

struct PillResult {
    std::optional<std::string> tip;
    ImRect tip_anchor;              // in pill coordinates
    ImVec2 tip_size;                // the tip measured in Inter Regular 12
    std::optional<ImVec2> menu_at;  // a right click, from the pill's top-left corner
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    PillClick click = PillClick::None;
};

// The glow behind the logo: none, or its colour, base radius and strength.
struct Glow {
    theme::Rgba color;
    float radius = 0;
    float strength = 0;
};
std::optional<Glow> pill_glow(const model::Model& model);
// Circle k's alpha (0..255) for a glow of this strength.
std::uint8_t glow_alpha(float strength, int k);
// The logo's tip text for this many new entries.
std::string pill_tip(std::size_t waiting);

// Draws the body over `area` (the main window's drawing area, screen
// points) and answers the frame. Tests pass `record` to get the shapes.
PillResult home_panel(const ImRect& area, const model::Model& model, const assets::Assets& images,
                      bool expanded, std::vector<paint::Shape>* record = nullptr);

}  // namespace ui
