// A frame around a block of a screen: inner margins (left, right, top,
// bottom), and an optional fill and stroke on a rounded rectangle painted
// under the content. The frame is as wide as its content plus its margins;
// content that takes the available width makes it span the layout. Frames
// nest; each one is a single item of the enclosing layout.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "ui/theme/color.h"

namespace components {

struct Margins {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};

struct FrameStyle {
    Margins margins;
    std::optional<theme::Rgba> fill;    // none: no fill
    std::optional<theme::Rgba> stroke;  // none: no stroke; drawn 1 point wide inside the edge
    float corner = 0;                   // corner radius
};

// Opens the frame at the layout's cursor; the content follows until the
// object is destroyed (or end() is called), which paints the fill and stroke
// under the content and adds the frame's rectangle to the layout.
class Frame {
public:
    explicit Frame(const FrameStyle& style);
    explicit Frame(Margins margins) : Frame(FrameStyle{margins, {}, {}, 0}) {}
    ~Frame() { end(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Closes the frame; returns its rectangle in screen points.
    ImRect end();

private:
    FrameStyle style_;
    ImVec2 origin_;
    float work_max_x_ = 0;
    float content_max_x_ = 0;
    ImDrawListSplitter splitter_;
    bool open_ = true;
    ImRect rect_;
};

// Runs the rest of the block with `spacing` points between items (and rows),
// restoring the previous spacing when destroyed.
class ItemSpacing {
public:
    explicit ItemSpacing(float spacing) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, spacing));
    }
    ~ItemSpacing() { ImGui::PopStyleVar(); }
    ItemSpacing(const ItemSpacing&) = delete;
    ItemSpacing& operator=(const ItemSpacing&) = delete;
};

}  // namespace components
