// The window state the App keeps across frames for the edge pill, the tip,
// the menu, the panel and the capture countdown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.h"
#include "app/clock.h"
#include "app/windows/geometry.h"
#include "app/workers/message.h"

namespace app::windows {

struct PillWindow {
    std::vector<Rect> monitors;  // work areas in points
    std::optional<Instant> monitors_at;
    std::optional<Point> last_position;
    std::optional<Size> last_size;
    Point snap_from;
    std::optional<Instant> snap_started;
    bool dragging = false;
    Point drag_start_position;
    Point drag_start_pointer;
    bool hovered = false;
    std::optional<double> leave_started;  // input clock seconds
    bool hold_hover = false;
    bool hidden = false;
    bool applied_hidden = false;
    bool styled = false;
    // This frame's reading and choice.
    double clock = 0;
    std::optional<Rect> outer;
    std::optional<Point> pointer;
    Rect monitor = kFallbackMonitor;
    Point target;

    // The pill's top-left corner as last sent, (0, 0) before the first.
    Point position() const { return last_position.value_or(Point{}); }
    float width() const { return last_size ? last_size->width : kPillWidth; }
};

struct TipWindow {
    std::optional<std::string> text;
    Rect anchor;  // in pill coordinates
    Size size;    // the measured text
    double since = 0;
    bool styled = false;
};

struct MenuWindow {
    bool open = false;
    Point anchor;
    bool focused = false;
    bool styled = false;
    std::uint32_t opening = 0;  // counts the openings: a new one replaces the window
};

struct PanelWindow {
    std::optional<Instant> opened_at;
    float height = 0;
    bool styled = false;
    bool focused = false;
    bool focus_once = false;
    bool picker_open = false;
};

// The worker to start once the pill has been off the screen for two drawn
// frames.
using PendingWorker = std::function<void(Channel<WorkerMessage>::Sender)>;
struct CaptureQueue {
    PendingWorker pending;
    bool capture_pending = false;
    std::uint32_t countdown = 0;
};

struct WindowState {
    PillWindow pill;
    TipWindow tip;
    MenuWindow menu;
    PanelWindow panel;
    CaptureQueue capture;
    bool select_styled = false;
    bool card_styled = false;
    std::optional<Point> card_position;  // the card has a place of its own
    float card_height = 0;
    bool settings_open = false;
    bool welcome_sized = false;
    bool settings_sized = false;
};

}  // namespace app::windows
