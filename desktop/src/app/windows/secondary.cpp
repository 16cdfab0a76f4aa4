/*
 * Decides the pill's secondary windows from the shared window state: the tip's delay and
 * rectangle, the panel's place and its closing on a loss of focus, the menu's rows, size and
 * closing, and the countdown that hands over a capture worker a few frames after it is queued.
 * Each function only reads or updates its window's record and returns rectangles or decisions;
 * none of them draws or opens a window.
 */
#include "app/windows/secondary.h"

#include <algorithm>

#include "model/debug_log.h"

namespace app::windows {

std::optional<Rect> tip_window(TipWindow& tip, const PillWindow& pill, model::Edge edge) {
    // Hiding the tip clears styled, so the tip window is styled again when it next shows; the
    // delay counts from the text's last change.
    if (!tip.text || pill.dragging || pill.clock - tip.since < kTipDelaySeconds) {
        tip.styled = false;
        return std::nullopt;
    }
    return tip_rect(pill.position(), edge, tip.anchor, tip.size);
}

Rect panel_window(PanelWindow& panel, const PillWindow& pill, model::Edge edge, Instant now) {
    // opened_at is set on the first frame the panel is asked for and kept until panel_closed.
    if (!panel.opened_at) panel.opened_at = now;
    float height = panel_height(panel.height, pill.monitor);
    Point at = panel_position(pill.position(), pill.width(), edge, height, pill.monitor);
    return {at.x, at.y, at.x + kPanelWidth, at.y + height};
}

void panel_closed(PanelWindow& panel) {
    panel.opened_at.reset();
    panel.styled = false;
    panel.focused = false;
}

bool panel_focus_closes(PanelWindow& panel, Focus focus, const PanelKeeps& keeps) {
    // An unknown focus changes nothing, so a frame without a report neither closes the panel nor
    // forgets that it had the focus.
    if (focus == Focus::Unknown) return false;
    bool focused = focus == Focus::Focused;
    if (focused != panel.focused) model::debug_line(focused ? "panel focused=true" : "panel focused=false");
    // Only the step from focused to not focused closes it, and not while the Show me view, a
    // draft, dictation or the picker keeps it; a panel that never had the focus stays open.
    bool closes = panel.focused && !focused && !keeps.show_me_view && !keeps.draft && !keeps.dictating &&
                  !panel.picker_open;
    panel.focused = focused;
    return closes;
}

std::vector<MenuItem> menu_items(bool dictating, const std::string& recipient) {
    using Kind = dictation::DictationTarget::Kind;
    std::vector<MenuItem> items;
    items.push_back({"Ask Pyrvane", Action(actions::SetView{model::View::Assistant})});
    items.push_back({"Point & Ask", Action(actions::StartPointAsk{})});
    items.push_back({"Start New Agent…", Action(actions::OpenNewSession{})});
    items.push_back({"Your Agents", Action(actions::SetView{model::View::Inbox})});
    items.push_back({dictating ? "Stop Dictating" : "Dictate a Reply",
                     Action(actions::Dictate{{Kind::Reply, recipient}})});
    // An item with neither label nor action is a separator.
    items.push_back({std::nullopt, std::nullopt});
    items.push_back({"Routines…", Action(actions::SetView{model::View::Routines})});
    items.push_back({"Vesmark…", Action(actions::SetView{model::View::Vesmark})});
    items.push_back({"Settings…", Action(actions::OpenSettings{})});
    items.push_back({std::nullopt, std::nullopt});
    items.push_back({"Quit Vesmark Pyrvane", Action(actions::Quit{})});
    return items;
}

Rect menu_window(const MenuWindow& menu, model::Edge edge, const std::vector<MenuItem>& items,
                 const std::function<float(const std::string&)>& measure) {
    float widest = 0;
    int rows = 0;
    int separators = 0;
    bool any_label = false;
    // Separators add only to the height; each labelled row adds a row and may widen the menu to
    // its widest label.
    for (const MenuItem& item : items) {
        if (!item.label) {
            ++separators;
            continue;
        }
        ++rows;
        any_label = true;
        widest = std::max(widest, measure(*item.label));
    }
    Size size = menu_size(widest, rows, separators, any_label);
    Point at = menu_position(menu.anchor, edge, size.width);
    return {at.x, at.y, at.x + size.width, at.y + size.height};
}

void menu_after(MenuWindow& menu, const MenuReport& report) {
    // A loss counts only after the menu has once been focused, so NotFocused reports that come
    // before it gets the focus do not close it.
    bool lost = menu.focused && report.focus == Focus::NotFocused;
    if (report.focus == Focus::Focused) menu.focused = true;
    if (!(report.chosen || report.escape || lost || report.clicked_outside)) return;
    menu.open = false;
    model::debug_line(std::string("menu closed: ") + (report.chosen   ? "chosen"
                                                      : report.escape ? "escape"
                                                      : lost          ? "focus lost"
                                                                      : "clicked elsewhere"));
}

void queue_capture(CaptureQueue& queue, PendingWorker worker) {
    queue.pending = std::move(worker);
    queue.countdown = 0;
    queue.capture_pending = true;
}

// Counts calls since queue_capture: calls 1 and 2 return an empty worker, call 3 returns the
// stored one, and later calls return empty ones because the count has passed 3.
PendingWorker capture_countdown(CaptureQueue& queue) {
    ++queue.countdown;
    if (queue.countdown != 3) return {};
    // exchange leaves the queue's slot empty, so the worker is handed out once.
    return std::exchange(queue.pending, {});
}

}  // namespace app::windows
