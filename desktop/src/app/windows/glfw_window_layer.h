// The window layer over GLFW: the pill is the main surface; every other
// window (tip, panel, menu, select, card, settings, welcome) is a surface of
// its own, opened the first frame that asks for it and closed the first
// frame that does not. Windows open undecorated, transparent, floating and
// without taking the focus; the styling by title finds the window among
// the window system's own (os/window_style.h). The menu asks for the focus
// and holds the pointer and the keyboard while it shows (a click elsewhere,
// Escape even before a window manager has handed it the focus); a click into
// the panel, the card or a dialog gives that window the focus, which no one
// else does without a window manager. Drags over the panel are followed
// through a drag-and-drop proxy of its own (os/x11/xdnd_proxy.h): its drops
// reach the panel's frame as the toolkit's do, and it tells while files are
// held over the panel.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/windows/window_layer.h"
#include "common/result.h"
#include "os/window_system.h"
#include "os/x11/xdnd_proxy.h"
#include "ui/assets/assets.h"

namespace app {

// The monitors' work areas in screen points, in the window system's order
// (GLFW started).
std::vector<windows::Rect> monitor_work_areas();

class GlfwWindowLayer final : public windows::WindowLayer {
public:
    // Opens the main window at `at` (points), 50 x 50.
    static pv::Result<std::unique_ptr<GlfwWindowLayer>> open(os::WindowSystem& system, windows::Point at);
    ~GlfwWindowLayer() override;

    std::vector<windows::Rect> work_areas() override;
    std::vector<windows::Rect> monitor_areas() override;
    void send_main(const windows::WindowCommand& command) override;
    void copy_to_clipboard(const std::string& text) override;
    double input_clock() override;
    std::optional<windows::Rect> main_outer_rect() override;
    std::optional<windows::Point> main_pointer() override;
    bool style_tool_window(std::string_view title, bool activate) override;
    bool style_borderless_window(std::string_view title) override;
    bool place_overlay_window(std::string_view title, const os::DisplayRect& rect) override;
    windows::PillAnswer draw_pill(const model::Model& model, bool expanded,
                                  std::vector<Action>& actions) override;
    windows::ViewportAnswer show_viewport(const windows::Viewport& viewport) override;
    bool files_held_over(std::string_view id) override;
    float menu_label_width(const std::string& label) override;
    void end_frame() override;
    std::optional<assets::Texture> upload_picture(std::string_view name,
                                                  const os::CapturedPicture& picture) override;
    void drop_picture(std::string_view name) override;
    assets::TextureSink* texture_sink() override { return &system_.textures(); }

    // The main window was asked to close (by the window system or a command).
    bool closed() const;
    // Points to pixels of the main window's monitor.
    float scale() const;

private:
    // A window's bounding shape as last set: cut to its rounded frame
    // while no compositing manager runs.
    struct Shape {
        int width = -1, height = -1;
        bool cut = false;
        bool unavailable = false;                // no Shape extension: the window stays a rectangle
        std::vector<os::x11_shape::Span> spans;  // the overlay's last cut
    };
    struct Open {
        std::unique_ptr<os::Surface> surface;
        windows::Rect rect;
        bool click_through_failed = false;
        std::uint32_t opening = 0;
        std::optional<double> focus_until;  // the focus is asked for until then (window system clock)
        std::optional<double> keys_until;   // the pill's keys are this window's until then
        bool pointer_pending = false;       // the menu is to hold the pointer once it shows
        bool holds_pointer = false;
        Shape shape;
        bool keyboard_held = false;     // the select window has the X keyboard
        std::uint32_t drag_target = 0;  // the panel: its X window, whose drags the proxy follows
        bool gone = false;              // destroyed by another program
    };
    GlfwWindowLayer(os::WindowSystem& system, std::unique_ptr<os::Surface> main);
    const assets::Assets& images();
    // Whether a compositing manager runs, looked at again every second.
    bool compositing();
    // Keeps the window's shape in step with its size and the compositor.
    void follow_shape(GLFWwindow* window, Shape& shape, float corner);
    // Cuts an overlay's bounding shape to what it shows, while no compositing
    // manager runs.
    using SpansFn = std::function<std::vector<os::x11_shape::Span>(int, int)>;
    void follow_spans(GLFWwindow* window, Shape& shape, const SpansFn& spans);
    // Whether another program destroyed the window.
    bool gone(Open& window);
    // Closes an open window, letting go of the pointer and keyboard it held.
    void close(std::map<std::string, Open>::iterator it);

    os::WindowSystem& system_;
    std::unique_ptr<os::Surface> main_;
    std::optional<assets::Assets> images_;
    std::map<std::string, Open> open_;
    std::set<std::string> asked_;
    Shape main_shape_;
    bool compositing_ = false;
    double compositing_read_ = -1;
    bool main_drawn_ = false;
    bool close_sent_ = false;
    // Follows the drags over the panel; null where it could not start (the
    // toolkit then reports only drops).
    std::unique_ptr<os::XdndProxy> xdnd_;
    std::uint64_t errors_seen_ = 0;  // the X errors counted when the windows were last looked for
};

}  // namespace app
