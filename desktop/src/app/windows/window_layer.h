// What the desktop's windows ask of the window layer: commands for the main
// window (the edge pill), its input state, the monitors' work areas, the
// clipboard, and the native styling that finds a window by its title.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/windows/geometry.h"
#include "model/action.h"
#include "model/view_model.h"
#include "os/captured_picture.h"
#include "os/show/capture.h"
#include "os/x11/shape.h"
#include "ui/assets/assets.h"

namespace app::windows {

// A command for a native window, sent only when a value changes.
struct WindowCommand {
    enum class Kind : std::uint8_t { Show, Hide, Close, MinSize, MaxSize, InnerSize, OuterPosition, Focus };
    Kind kind = Kind::Show;
    Point point;  // OuterPosition
    Size size;    // MinSize, MaxSize, InnerSize
    bool operator==(const WindowCommand&) const = default;
};

// The pill body's answer to the frame.
struct PillAnswer {
    std::optional<std::string> tip;
    Rect tip_anchor;  // in pill coordinates
    Size tip_size;
    std::optional<Point> menu_at;  // a right click, from the pill's top-left corner
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
};

// A window's focus as the window system last reported it.
enum class Focus : std::uint8_t { Unknown, Focused, NotFocused };

// A secondary window asked for in this frame. A window that a frame does not
// ask for is closed at the frame's end.
struct Viewport {
    enum class Kind : std::uint8_t { Tip, Panel, Menu, Select, Card, Settings, Welcome, Overlay };
    Kind kind = Kind::Tip;
    std::string id;
    std::string title;
    Rect rect;                        // outer position and inner size, in points
    std::string text;                 // the tip's text
    std::vector<std::string> labels;  // the menu's rows; empty for a separator
    bool fixed_size = false;          // minimum and maximum size are the size
    bool take_focus = false;          // sends the focus command
    bool transparent = false;         // the select window without a frozen picture
    bool click_through = false;       // the Show me overlay
    float opacity = 1;                // the panel's fade-in
    // Which opening of the window this is: a window asked for with another
    // number than the one shown is closed and opened afresh (the menu
    // opened again at a new place).
    std::uint32_t opening = 0;
    // The panel's, the select window's and the card's content: the panel's
    // is drawn over its glass with the layer's pictures and the layer
    // reports the height it took; the others report their own answers.
    std::function<void(const assets::Assets&)> content = {};
    // The overlay's: the window's pixels that show something, asked with the
    // window's size in pixels after its content is drawn. Without a
    // compositing manager the window's bounding shape is cut to them, so the
    // rest of the screen stays visible.
    std::function<std::vector<os::x11_shape::Span>(int width, int height)> visible_spans = {};
};

// What a window's body reported.
struct ViewportAnswer {
    Focus focus = Focus::Unknown;
    bool close_requested = false;
    std::optional<std::size_t> chosen;  // the menu row chosen
    bool escape = false;
    std::optional<float> content_height;
    bool click_through_failed = false;  // the window could not let clicks through
    bool clicked_outside = false;       // the menu saw a press outside itself
};

class WindowLayer {
public:
    virtual ~WindowLayer() = default;
    // The monitors' work areas in pixels, in the window system's order.
    virtual std::vector<Rect> work_areas() = 0;
    // The monitors' full areas in pixels, in the same order.
    virtual std::vector<Rect> monitor_areas() = 0;
    virtual void send_main(const WindowCommand& command) = 0;
    virtual void copy_to_clipboard(const std::string& text) = 0;
    // The input clock in seconds.
    virtual double input_clock() = 0;
    // The main window's outer rectangle in points, when known.
    virtual std::optional<Rect> main_outer_rect() = 0;
    // The pointer over the main window, in its points, when it is there.
    virtual std::optional<Point> main_pointer() = 0;
    // Gives the window titled `title` its tool-window or borderless style;
    // false while no such window is found (the caller tries again).
    virtual bool style_tool_window(std::string_view title, bool activate) = 0;
    virtual bool style_borderless_window(std::string_view title) = 0;
    // Places the Show me overlay window titled `title` over `rect` (screen
    // pixels) and keeps it on top; false while it is not there.
    virtual bool place_overlay_window(std::string_view /*title*/, const os::DisplayRect& /*rect*/) {
        return false;
    }
    // Draws the pill's body into the main window; appends its clicks.
    virtual PillAnswer draw_pill(const model::Model& model, bool expanded, std::vector<Action>& actions) = 0;
    // Opens or keeps the window for this frame and draws its body.
    virtual ViewportAnswer show_viewport(const Viewport& viewport) = 0;
    // Whether files are being dragged over the open window `id` now (false
    // where the window system does not tell).
    virtual bool files_held_over(std::string_view /*id*/) { return false; }
    // A menu label's width in the menu's font (Inter Regular 13).
    virtual float menu_label_width(const std::string& label) = 0;
    // Closes the windows this frame did not ask for.
    virtual void end_frame() = 0;
    // Makes a texture of a captured picture under a name (a name used again
    // is replaced); none where the layer draws no pictures.
    virtual std::optional<assets::Texture> upload_picture(std::string_view /*name*/,
                                                          const os::CapturedPicture& /*picture*/) {
        return std::nullopt;
    }
    // Lets the texture of that name go.
    virtual void drop_picture(std::string_view /*name*/) {}
    // Where the windows' bodies make textures of picture files; none where
    // the layer draws no pictures.
    virtual assets::TextureSink* texture_sink() { return nullptr; }
};

}  // namespace app::windows
