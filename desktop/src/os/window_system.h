// The window layer: GLFW 3.3 windows with OpenGL 3.3 core contexts and Dear
// ImGui 1.86. The toolkit has no multiple viewports, so every native surface
// (pill, panel, menu, tip, card, settings, ...) is a window of its own with a
// GUI context of its own. All GL contexts share one object namespace with a
// hidden anchor window, so the font atlas, the pictures and the shader
// sources exist once; all GUI contexts share one font atlas.
//
// The toolkit's GLFW backend reads the current GUI context inside its input
// callbacks, so the layer installs its own callbacks on each window and runs
// the backend's handler with that window's context current.
//
// An offscreen surface has a GUI context but no window: it draws into a
// framebuffer of the anchor's context and reads the picture back (the render
// harness and the fixture renderer).
//
// Threads: UI thread only.
#pragma once

#include <imgui.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "os/gl/renderer.h"
#include "os/gl/textures.h"
#include "os/mouse_changes.h"
#include "ui/a11y/recorder.h"
#include "ui/assets/image.h"
#include "ui/input/frame_input.h"
#include "ui/theme/color.h"
#include "ui/theme/fonts.h"

struct GLFWwindow;

namespace os {

struct WindowOptions {
    std::string title = "Vesmark Pyrvane";  // the window's title
    int width = 380;                        // points
    int height = 600;                       // points
    bool visible = true;                    // false: created hidden
    bool decorated = true;                  // system frame and title bar
    bool resizable = true;                  // false: the size is fixed (the window manager is told)
    bool transparent = false;               // a framebuffer with alpha (glass windows)
    std::string app_id;                     // the X11 class and instance, when set
    const assets::Image* icon = nullptr;    // the window's icon (RGBA), when set
};

class WindowSystem;

class Surface {
public:
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    ImGuiContext* context() const { return ctx_; }
    GLFWwindow* window() const { return window_; }  // null for an offscreen surface
    a11y::Recorder& accessibility() { return a11y_; }
    // The key presses and typed characters recorded for the next frame, and
    // during a frame that frame's (also current as input::current()).
    input::FrameInput& frame_input() { return input_; }

    // Starts a GUI frame: makes the context current, reads the window's
    // size and input (an offscreen surface takes its fixed size), and starts
    // recording accessibility.
    void begin_frame(double delta_seconds = 1.0 / 60.0);
    // Ends the frame (the toolkit's Render).
    void end_frame();
    // Draws the finished frame into the window and shows it.
    void present(theme::Rgba clear = theme::kWindowFill);
    // Draws the finished frame into a picture of the surface's size times its
    // scale, over the clear colour: straight colour, or with `premultiplied`
    // the framebuffer's own bytes (colour multiplied by alpha).
    pv::Result<assets::Image> read_pixels(theme::Rgba clear = theme::kWindowFill, bool premultiplied = false);

    // Offscreen: the surface's size in points. Both kinds: its pixels per
    // point (a window's is the window system's density, so a window of
    // w x h pixels lays out w / scale x h / scale points).
    ImVec2 size() const { return size_; }
    float scale() const { return scale_; }

    bool should_close() const;

    // The window was destroyed by another program: it is closed without
    // drawing into it again.
    void abandon() { abandoned_ = true; }

private:
    friend class WindowSystem;
    Surface(WindowSystem& sys, GLFWwindow* window, ImVec2 size, float scale);
    void make_gl_current() const;

    WindowSystem& sys_;
    GLFWwindow* window_;
    ImGuiContext* ctx_ = nullptr;
    GlRenderer renderer_;
    a11y::Recorder a11y_;
    input::FrameInput input_;
    MouseChanges mouse_;
    ImVec2 size_;
    float scale_;
    unsigned fbo_ = 0, fbo_tex_ = 0;
    int fbo_w_ = 0, fbo_h_ = 0;
    bool abandoned_ = false;
};

class WindowSystem {
public:
    // Starts GLFW and the hidden anchor window. density: pixels per point at
    // which fonts are rasterised and windows lay out; kMonitorDensity takes
    // the primary monitor's content scale (on X11 the Xft.dpi resource / 96,
    // the same for every monitor). Fails with "cannot start the window
    // system: <reason>" when there is no display or no OpenGL 3.3.
    static constexpr float kMonitorDensity = 0;
    static pv::Result<std::unique_ptr<WindowSystem>> start(float density = 1.0f);
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;
    ~WindowSystem();

    theme::FontBank& fonts() { return fonts_; }
    GlTextureStore& textures() { return textures_; }

    // Opens a window with its own GUI context (fonts and style installed).
    pv::Result<std::unique_ptr<Surface>> open_window(const WindowOptions& options);
    // Opens an offscreen surface of size points at scale pixels per point.
    pv::Result<std::unique_ptr<Surface>> open_offscreen(ImVec2 size, float scale);

    // Before the frames of all surfaces: bakes the font sizes asked for in
    // earlier frames and uploads the atlas when it changed.
    void prepare_frame();
    // Reads pending window events and routes each to its window's context.
    void poll_events();

    // While a window of ours takes over the keyboard, the keys that reach
    // `from` (the window just clicked to open it: without a window manager
    // the focus follows the pointer, still over it, and a manager may hand
    // it the focus for a moment) are `to`'s; `on` false ends that for `to`,
    // as the going of either window does.
    static void send_keys_to(GLFWwindow* to, GLFWwindow* from, bool on);

    // Makes the anchor's GL context current (texture work between frames).
    void make_anchor_current();
    GLFWwindow* anchor() const { return anchor_; }

    // The open windows with their titles, in the order they were opened.
    struct OwnWindow {
        std::string title;
        GLFWwindow* window = nullptr;
    };
    const std::vector<OwnWindow>& own_windows() const { return own_; }

private:
    friend class Surface;
    explicit WindowSystem(float density);

    theme::FontBank fonts_;
    GlTextureStore textures_;
    GLFWwindow* anchor_ = nullptr;
    std::vector<OwnWindow> own_;
};

}  // namespace os
