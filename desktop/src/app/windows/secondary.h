// The tip, the panel, the menu and the capture countdown: when each opens,
// where it goes and what its answers do, apart from their drawing.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/geometry.h"
#include "app/windows/window_layer.h"
#include "app/windows/window_state.h"
#include "model/action.h"
#include "model/enums.h"

namespace app::windows {

inline constexpr const char* kTipTitle = "Vesmark Pyrvane tip";
inline constexpr const char* kMenuTitle = "Vesmark Pyrvane menu";
inline constexpr const char* kPanelTitle = "Vesmark Pyrvane panel";
inline constexpr const char* kSettingsTitle = "Vesmark Pyrvane Settings";
inline constexpr const char* kWelcomeTitle = "Welcome to Vesmark Pyrvane";
inline constexpr const char* kSelectTitle = "Vesmark Pyrvane · Select";
inline constexpr const char* kCardTitle = "Vesmark Pyrvane · Point & Ask";
inline constexpr double kTipDelaySeconds = 0.5;

// The tip's window this frame: its rectangle once the same text has been
// asked for 0.5 s and the pill is not dragged; none otherwise (the caller
// then asks for a frame 100 ms later when a text waits).
std::optional<Rect> tip_window(TipWindow& tip, const PillWindow& pill, model::Edge edge);

// The panel's rectangle for an open view, opening it now when it was closed.
Rect panel_window(PanelWindow& panel, const PillWindow& pill, model::Edge edge, Instant now);
// Closes the panel's bookkeeping when no view is open.
void panel_closed(PanelWindow& panel);

// The panel's focus report: whether losing the focus closes the panel.
struct PanelKeeps {
    bool show_me_view = false;  // the Show me view never closes this way
    bool draft = false;         // a reply is being written
    bool dictating = false;
};
bool panel_focus_closes(PanelWindow& panel, Focus focus, const PanelKeeps& keeps);

// The menu's rows: a label (none for a separator) and what choosing it adds.
struct MenuItem {
    std::optional<std::string> label;
    std::optional<Action> action;
};
std::vector<MenuItem> menu_items(bool dictating, const std::string& recipient);
// The menu's rectangle from its items, measured by `measure` (a label's
// width in the menu's font).
Rect menu_window(const MenuWindow& menu, model::Edge edge, const std::vector<MenuItem>& items,
                 const std::function<float(const std::string&)>& measure);
// What the menu's window reported in a frame.
struct MenuReport {
    bool chosen = false;
    bool escape = false;
    Focus focus = Focus::Unknown;
    // A press elsewhere on the screen. Without a window manager such a
    // click moves no focus, so it counts as the loss of focus.
    bool clicked_outside = false;
};
// After the menu was drawn: closes it on a choice, Escape, a loss of the
// focus it had, or a click elsewhere.
void menu_after(MenuWindow& menu, const MenuReport& report);

// Stores a worker to start once the pill is hidden; one stored before is
// dropped.
void queue_capture(CaptureQueue& queue, PendingWorker worker);
// One frame of the countdown: on the third frame after queuing the worker is
// taken and returned for the caller to run.
PendingWorker capture_countdown(CaptureQueue& queue);

}  // namespace app::windows
