// Tooltips and drop-down lists inside their window. Each surface is a window
// of its own, and whatever the toolkit draws past its edges is cut off: a
// tooltip wider than the window, or a list hanging below the window's
// bottom, was unreadable. Tooltips wrap to the window's width (the toolkit
// then places them beside the pointer, inside the window), and a list is
// moved, and if need be shortened to scroll, so that all of it shows. Lists
// get the room of the other controls: padding around them and rows as tall
// as a button.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace components {

// The space kept between a tooltip or a list and the window's edges.
inline constexpr float kEdgeMargin = 6;

// Shows `text` as the hovered item's tooltip, wrapped to fit the window.
void tooltip(std::string_view text);

// The widest a tooltip's text may run in this window.
float tooltip_wrap_width();

// Just before BeginPopup/BeginPopupEx of the popup `id` (after the caller's
// own SetNextWindowPos, which is corrected then): moves it back inside the
// window when, at its size as last drawn, it would run past an edge, and
// keeps it no taller and no wider than the window (it scrolls then).
void keep_popup_inside(ImGuiID id);
// The same by the popup's name, as given to ImGui::BeginPopup.
void keep_popup_inside(const char* str_id);

// A drop-down list's row: a selectable as tall as a button.
bool list_row(const char* label, bool selected = false);

// The look of a drop-down list, pushed around its BeginPopup ... EndPopup.
class ListStyle {
public:
    ListStyle();
    ~ListStyle();
    ListStyle(const ListStyle&) = delete;
    ListStyle& operator=(const ListStyle&) = delete;
};

}  // namespace components
