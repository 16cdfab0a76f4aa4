// The Settings window's content: the #1E1E1E background, the header with
// the four tabs (General, Agents, Vesmark, About), the scrolling page of the
// open tab with its groups in their fixed order, and the two uninstall
// modals over the window. The painter reads the view model, edits
// `settings_tab`, `settings_scroll` and `settings_uninstall` of the UI state
// and appends actions; it never changes application state itself.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "ui/panel/screen_context.h"

namespace settings {

inline constexpr float kWindowWidth = 520;
inline constexpr float kWindowHeight = 480;
inline constexpr float kHeaderHeight = 48;
inline constexpr float kPageMaxHeight = 424;
inline constexpr std::array<std::string_view, 4> kTabNames = {"General", "Agents", "Vesmark", "About"};

// Draws the whole window; returns its content height, always 480.
float show_settings_window(ui::ScreenContext& ctx);

// The header and the open tab's page inside the 520 x 480 rectangle.
void tabs(const ImRect& rect, ui::ScreenContext& ctx);

// The items of one tab (0 General, 1 Agents, 2 Vesmark, 3 About).
void show_settings_page(std::size_t tab, ui::ScreenContext& ctx);

// The tab shown for a stored index: larger than 3 shows About.
std::size_t shown_tab(std::uint64_t stored);

// Whether tab i has the separator at its left edge while tab `selected`
// is open: never before the first tab, the selected one or the one right of it.
bool separator_before(std::size_t i, std::size_t selected);

// A modal dialog of the toolkit centred over `over` with the dimmed
// backdrop, opened when not open yet. Returns true when it should close: a
// click on its backdrop, or Escape while it is the topmost modal. The owner
// decides whether it does; `content` draws its inside.
bool modal(const char* id, const ImRect& over, float width, const std::function<void()>& content);

// Closes the modal or popup with this name in the current id scope, when open.
void close_modal(const char* id);

}  // namespace settings
