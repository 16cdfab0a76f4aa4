// The interaction result every widget returns, and the pieces that the
// widgets share: sensing clicks and keyboard focus on a rectangle, the focus
// outline, the disabled state.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace components {

struct Response {
    ImGuiID id = 0;                  // the toolkit id (0 for a widget without sense)
    ImRect rect;                     // where the widget lies, points
    bool clicked = false;            // primary click, or activated from the keyboard
    bool secondary_clicked = false;  // secondary (right) click
    bool hovered = false;            // the pointer is over it
    bool pressed = false;            // the primary button is held on it
    bool focused = false;            // has keyboard focus
    bool changed = false;            // the widget changed the caller's value this frame
    bool enabled = true;             // false inside a disabled layout
};

// True when the current layout is disabled (BeginDisabled).
bool layout_disabled();

// Takes rect as the next item of the layout and senses clicks and keyboard
// focus on it under id. With sense false the item only takes room (and can
// be hovered).
Response interact(ImGuiID id, const ImRect& rect, bool sense = true);

// Allocates size at the layout's cursor and interacts with it.
Response allocate(ImGuiID id, ImVec2 size, bool sense = true);

// The id made from the enclosing layout's id and a text.
ImGuiID make_id(std::string_view text);

// An id for a widget that is given none: the enclosing layout's id, the kind
// text and the widget's number among the ones of that layout drawn so far in
// this frame, so it stays the same from frame to frame while the screen does.
ImGuiID auto_id(std::string_view kind);

// The keyboard-focus outline: a 1-point accent outline around rect grown by 2
// points on every side; outside: the stroke lies outside the grown
// rectangle's edge, else inside it.
void focus_outline(ImDrawList* list, const ImRect& rect, float corner, bool outside);

}  // namespace components
