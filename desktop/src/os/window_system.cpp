// [SECTION] GLFW start and errors
// [SECTION] Event routing
// [SECTION] Surfaces
// [SECTION] The window system

#include "os/window_system.h"

#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include "os/gl/gl.h"
#include "os/x11/errors.h"
#include "os/x11/stale_wm_check.h"
#include "ui/components/keyboard_focus.h"
#include "ui/components/popup_layer.h"
#include "ui/theme/style.h"

namespace os {

// [SECTION] GLFW start and errors
namespace {

// The text of the latest GLFW error, overwritten by each error and read just after a failed call
// to build the message; start clears it before initialising.
std::string g_last_glfw_error;
// Live WindowSystems; GLFW is terminated only when the last one is destroyed.
int g_systems = 0;

// The error code is dropped: only the description is kept.
void on_glfw_error(int /*code*/, const char* description) { g_last_glfw_error = description; }

void hint_gl33(bool visible, bool decorated, bool transparent, bool resizable = true) {
    // Resetting every hint first keeps an earlier window's hints, such as its X11 class and
    // instance names, from carrying over to this one.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, transparent ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
}

// [SECTION] Event routing
// Each window's presses and releases in order (see MouseChanges).
std::unordered_map<GLFWwindow*, MouseChanges*>& mouse_changes() {
    // Holds pointers to each surface's MouseChanges member; a Surface adds itself on construction
    // and erases itself in its destructor.
    static std::unordered_map<GLFWwindow*, MouseChanges*> by_window;
    return by_window;
}

// The window whose keys another takes for now (see send_keys_to).
struct KeysSent {
    GLFWwindow* from = nullptr;
    GLFWwindow* to = nullptr;
};

KeysSent& keys_sent() {
    static KeysSent sent;
    return sent;
}

GLFWwindow* keys_for(GLFWwindow* w) {
    const KeysSent& sent = keys_sent();
    // The redirect holds only while `to` is still a registered surface window; otherwise keys stay
    // with the window they reached. Example: a menu opened from the pill takes the pill's keys
    // until it closes.
    return w == sent.from && sent.to != nullptr && mouse_changes().contains(sent.to) ? sent.to : w;
}

MouseChanges* mouse_changes_of(GLFWwindow* w) {
    // Windows without a surface, such as the anchor, give null, so the callbacks skip recording
    // for them.
    const auto it = mouse_changes().find(w);
    return it == mouse_changes().end() ? nullptr : it->second;
}

// Runs the toolkit backend's handler with the window's own context current.
template <class F>
void routed(GLFWwindow* w, F&& handler) {
    // The user pointer is the window's GUI context; it is null once the surface is being
    // destroyed, so late events are dropped.
    auto* surface_ctx = static_cast<ImGuiContext*>(glfwGetWindowUserPointer(w));
    if (surface_ctx == nullptr) return;
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(surface_ctx);
    handler();
    // The previous context is put back, so an event routed during another surface's frame does not
    // change which context that frame uses.
    ImGui::SetCurrentContext(prev);
}

void install_routes(GLFWwindow* w) {
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
        routed(win, [&] { ImGui_ImplGlfw_WindowFocusCallback(win, focused); });
    });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
        routed(win, [&] { ImGui_ImplGlfw_CursorEnterCallback(win, entered); });
    });
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
        // Pointer moves go only into the window's MouseChanges; the backend handler is not called
        // for them.
        if (MouseChanges* mouse = mouse_changes_of(win))
            mouse->moved(ImVec2(static_cast<float>(x), static_cast<float>(y)));
    });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
        // Key-repeat actions are ignored here. A press that arrives before any move is known reads
        // the cursor position directly, so the change still has a place.
        if (MouseChanges* mouse = mouse_changes_of(win); mouse != nullptr && action != GLFW_REPEAT) {
            ImVec2 at = mouse->pointer();
            if (!mouse->pointer_known()) {
                double x = 0, y = 0;
                glfwGetCursorPos(win, &x, &y);
                at = ImVec2(static_cast<float>(x), static_cast<float>(y));
            }
            mouse->changed(button, action == GLFW_PRESS, at);
        }
        // The backend sees every button event, whether or not it was recorded above.
        routed(win, [&] { ImGui_ImplGlfw_MouseButtonCallback(win, button, action, mods); });
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double dx, double dy) {
        routed(win, [&] { ImGui_ImplGlfw_ScrollCallback(win, dx, dy); });
    });
    glfwSetKeyCallback(w, [](GLFWwindow* from, int key, int scancode, int action, int mods) {
        // Key and character events are handled as the redirect target's, so both its backend state
        // and its FrameInput get them.
        GLFWwindow* win = keys_for(from);
        routed(win, [&] {
            ImGui_ImplGlfw_KeyCallback(win, key, scancode, action, mods);
            // Releases reach the backend only; the frame's list records presses and repeats.
            if (action == GLFW_RELEASE) return;
            // UserData is the surface's FrameInput, set in the Surface constructor.
            if (auto* events = static_cast<input::FrameInput*>(ImGui::GetIO().UserData)) {
                events->record(input::KeyPress{key, action == GLFW_REPEAT, (mods & GLFW_MOD_ALT) != 0,
                                               (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0,
                                               (mods & GLFW_MOD_SUPER) != 0});
            }
        });
    });
    glfwSetCharCallback(w, [](GLFWwindow* from, unsigned int c) {
        GLFWwindow* win = keys_for(from);
        routed(win, [&] {
            ImGui_ImplGlfw_CharCallback(win, c);
            if (auto* events = static_cast<input::FrameInput*>(ImGui::GetIO().UserData))
                events->record(input::Typed{static_cast<char32_t>(c)});
        });
    });
    // The toolkit reports a drop only, never files held over the window: the
    // panel's drags go to a proxy of the window layer's (os/x11/xdnd_proxy.h),
    // which feeds its drops to the same list.
    glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
        routed(win, [&] {
            auto* events = static_cast<input::FrameInput*>(ImGui::GetIO().UserData);
            // A drop with no paths records nothing, and null entries are skipped, so a recorded
            // drop may still hold fewer paths than count.
            if (events == nullptr || count <= 0) return;
            input::Dropped dropped;
            for (int i = 0; i < count; ++i)
                if (paths[i] != nullptr) dropped.paths.emplace_back(paths[i]);
            events->record(std::move(dropped));
        });
    });
}

}  // namespace

// [SECTION] Surfaces
Surface::Surface(WindowSystem& sys, GLFWwindow* window, ImVec2 size, float scale)
    : sys_(sys), window_(window), size_(size), scale_(scale) {
    // Every context is built on the window system's one font atlas.
    ctx_ = ImGui::CreateContext(sys_.fonts().atlas());
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini: window state is the program's own
    io.LogFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.UserData = &input_;  // the key callbacks record into the surface's list
    theme::install_fonts(ctx_, sys_.fonts(), std::nullopt);
    // The renderer set up below needs a GL context current: the window's own, or the anchor's for
    // an offscreen surface.
    make_gl_current();
    if (window_ != nullptr) {
        // Set before the routes are installed, because routed() looks up the context through this
        // pointer.
        glfwSetWindowUserPointer(window_, ctx_);
        // Passing false keeps the backend from installing its own callbacks; install_routes
        // installs wrappers that call the backend's handlers with this context current.
        ImGui_ImplGlfw_InitForOpenGL(window_, false);
        mouse_changes()[window_] = &mouse_;
        install_routes(window_);
    } else {
        // No window feeds keys: each toolkit key is its own key index, so a
        // caller (a test) can press one through io.KeysDown.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    }
    renderer_.init();
    // Restoring the previous context lets a surface be opened in the middle of another surface's
    // frame.
    ImGui::SetCurrentContext(prev);
}

Surface::~Surface() {
    // A window that is gone cannot have its context made current: its few GL
    // objects are left.
    if (!abandoned_) {
        // The GL objects can only be deleted with a context of the shared namespace current.
        make_gl_current();
        renderer_.shutdown();
        if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
        if (fbo_tex_ != 0) glDeleteTextures(1, &fbo_tex_);
    }
    // The global current pointers are cleared if they point at this surface's members, which are
    // about to go.
    if (a11y::current() == &a11y_) a11y::set_current(nullptr);
    if (input::current() == &input_) input::set_current(nullptr);
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    // The backend keeps its data in the current GUI context, so this context must be current for
    // its shutdown.
    if (window_ != nullptr) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(ctx_);
    // If this context was current, none is current afterwards, because the old pointer would be
    // left dangling.
    ImGui::SetCurrentContext(prev == ctx_ ? nullptr : prev);
    if (window_ != nullptr) {
        mouse_changes().erase(window_);
        // A key redirect involving this window, in either direction, ends here.
        if (keys_sent().to == window_ || keys_sent().from == window_) keys_sent() = {};
        // Removing the title entry keeps find_own_window from returning a destroyed window.
        std::erase_if(sys_.own_, [&](const WindowSystem::OwnWindow& w) { return w.window == window_; });
        glfwSetWindowUserPointer(window_, nullptr);
        glfwDestroyWindow(window_);
    }
    // This window's GL context is gone or was never its own, so the anchor's context is made
    // current.
    sys_.make_anchor_current();
}

void WindowSystem::send_keys_to(GLFWwindow* to, GLFWwindow* from, bool on) {
    if (on) {
        // A new redirect replaces any earlier one.
        keys_sent() = {from, to};
    } else if (keys_sent().to == to) {
        keys_sent() = {};
    }
}

void Surface::make_gl_current() const {
    // An offscreen surface draws with the anchor's context.
    glfwMakeContextCurrent(window_ != nullptr ? window_ : sys_.anchor());
}

void Surface::begin_frame(double delta_seconds) {
    // The context is set here, not restored, because it stays current for the whole frame until
    // end_frame.
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    if (window_ != nullptr) {
        ImGui_ImplGlfw_NewFrame();
        std::array<bool, MouseChanges::kButtons> buttons{};
        for (int b = 0; b < MouseChanges::kButtons; ++b)
            buttons[static_cast<std::size_t>(b)] = io.MouseDown[b];
        ImVec2 pointer = io.MousePos;
        // apply rewrites the pointer and buttons from the recorded changes; when it reports more
        // are pending, an empty event wakes the event loop so the next frame takes them.
        if (mouse_.apply(pointer, buttons)) glfwPostEmptyEvent();  // the next change, next frame
        io.MousePos = pointer;
        for (int b = 0; b < MouseChanges::kButtons; ++b)
            io.MouseDown[b] = buttons[static_cast<std::size_t>(b)];
        // The backend counts in window pixels; the screens lay out in points.
        if (scale_ != 1) {
            // Example: a window of 760 x 1200 pixels at scale 2 lays out 380 x 600 points with a
            // framebuffer scale of 2, and a pointer at pixel (100, 50) becomes (50, 25).
            io.DisplaySize = ImVec2(io.DisplaySize.x / scale_, io.DisplaySize.y / scale_);
            io.DisplayFramebufferScale =
                ImVec2(io.DisplayFramebufferScale.x * scale_, io.DisplayFramebufferScale.y * scale_);
            if (ImGui::IsMousePosValid())
                io.MousePos = ImVec2(io.MousePos.x / scale_, io.MousePos.y / scale_);
        }
        // A press that began on the window keeps its pointer (the implicit
        // grab) after the pointer left it, so that drags carry on outside.
        // And a pointer over the window counts though a grab by another of
        // our windows (an open menu holding the pointer) reported it gone.
        if (!ImGui::IsMousePosValid() && (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS ||
                                          glfwGetWindowAttrib(window_, GLFW_HOVERED) != 0)) {
            // Only when the toolkit has no valid pointer position; the raw cursor is in pixels, so
            // it is divided by the scale like the position above.
            double x = 0, y = 0;
            glfwGetCursorPos(window_, &x, &y);
            io.MousePos = ImVec2(static_cast<float>(x) / scale_, static_cast<float>(y) / scale_);
        }
    } else {
        io.DisplaySize = size_;
        io.DisplayFramebufferScale = ImVec2(scale_, scale_);
        // The delta has a floor of 0.1 ms, so a zero or negative delta never reaches the toolkit.
        io.DeltaTime = static_cast<float>(std::max(delta_seconds, 1e-4));
    }
    a11y_.begin_frame();
    a11y::set_current(&a11y_);
    input_.begin_frame();
    // The recorders are begun and made current before NewFrame, so the UI code of this frame
    // records into this surface.
    input::set_current(&input_);
    components::before_new_frame();
    ImGui::NewFrame();
    components::after_new_frame();
}

void Surface::end_frame() {
    // Other surfaces may have begun frames since, so this surface's context is made current again.
    ImGui::SetCurrentContext(ctx_);
    ImGui::Render();
}

void Surface::present(theme::Rgba clear) {
    if (window_ == nullptr) return;
    make_gl_current();
    int w = 0, h = 0;
    // The size is read in framebuffer pixels, which is what the viewport and the renderer take.
    glfwGetFramebufferSize(window_, &w, &h);
    // Binding the default framebuffer makes the draw go to the window, even if an offscreen
    // framebuffer is still bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui::SetCurrentContext(ctx_);
    renderer_.render(ImGui::GetDrawData(), w, h);
    // Open_window sets a swap interval of 0 on this window's context.
    glfwSwapBuffers(window_);
}

pv::Result<assets::Image> Surface::read_pixels(theme::Rgba clear, bool premultiplied) {
    make_gl_current();
    ImGui::SetCurrentContext(ctx_);
    const ImDrawData* data = ImGui::GetDrawData();
    // Without a finished frame, the surface's own size and scale are used. Example: 380 x 600
    // points at scale 2 gives 760 x 1200 pixels.
    const ImVec2 points = data != nullptr ? data->DisplaySize : size_;
    const ImVec2 fb_scale = data != nullptr ? data->FramebufferScale : ImVec2(scale_, scale_);
    const int w = static_cast<int>(std::lround(points.x * fb_scale.x));
    const int h = static_cast<int>(std::lround(points.y * fb_scale.y));
    if (w <= 0 || h <= 0) return pv::Error("nothing to read: the surface has no size");
    // The framebuffer and texture are made once and kept; when the size changes, the texture is
    // reallocated at the new size.
    if (fbo_ == 0 || fbo_w_ != w || fbo_h_ != h) {
        if (fbo_ == 0) glGenFramebuffers(1, &fbo_);
        if (fbo_tex_ == 0) glGenTextures(1, &fbo_tex_);
        glBindTexture(GL_TEXTURE_2D, fbo_tex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbo_tex_, 0);
        // On an incomplete framebuffer the size is not recorded, so the next call sets it up
        // again.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return pv::Error("cannot draw offscreen: the framebuffer is incomplete");
        }
        fbo_w_ = w;
        fbo_h_ = h;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, w, h);
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer_.render(data, w, h);
    assets::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    std::vector<std::uint8_t> flipped(img.rgba.size());
    // A pack alignment of 1 keeps the rows tightly packed at w * 4 bytes for any width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        // GL rows run bottom-up, so source row h - 1 - y becomes picture row y.
        const std::uint8_t* src = &flipped[static_cast<std::size_t>(h - 1 - y) * row];
        std::uint8_t* dst = &img.rgba[static_cast<std::size_t>(y) * row];
        if (premultiplied) {
            std::copy(src, src + row, dst);
            continue;
        }
        // The framebuffer holds premultiplied colour; a picture file wants it straight.
        for (std::size_t x = 0; x < row; x += 4) {
            const unsigned a = src[x + 3];
            for (int c = 0; c < 3; ++c) {
                const unsigned v = src[x + static_cast<std::size_t>(c)];
                // Each channel is divided by alpha with rounding and capped at 255; zero alpha
                // gives black. Example: v = 64, a = 128 gives (16320 + 64) / 128 = 128.
                dst[x + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (255u * v + a / 2) / a));
            }
            dst[x + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return img;
}

// An offscreen surface never asks to close.
bool Surface::should_close() const { return window_ != nullptr && glfwWindowShouldClose(window_) != 0; }

// [SECTION] The window system
WindowSystem::WindowSystem(float density) : fonts_(density) {}

pv::Result<std::unique_ptr<WindowSystem>> WindowSystem::start(float density) {
    // The callback is installed before glfwInit so errors during initialisation are captured too.
    glfwSetErrorCallback(on_glfw_error);
    g_last_glfw_error.clear();
    // Else the toolkit's start may abort; kept open until the toolkit has its
    // own connection.
    const x11_stale_wm_check::Cleared stale_check;
    if (glfwInit() == GLFW_FALSE) {
        return pv::Error("cannot start the window system: " +
                         (g_last_glfw_error.empty() ? std::string("no display") : g_last_glfw_error));
    }
    x11_errors::keep_errors_harmless();
    // The negated test also catches NaN and negatives besides kMonitorDensity (0); a content scale
    // that is not finite and positive falls back to 1.
    if (!(density > 0)) {
        float x = 1, y = 1;
        if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(primary, &x, &y);
        density = std::isfinite(x) && x > 0 ? x : 1.0f;
    }
    std::unique_ptr<WindowSystem> sys(new WindowSystem(density));
    // Counted before the anchor is made: if that fails, destroying sys on return decrements the
    // count, and the null anchor skips the GL work.
    ++g_systems;
    hint_gl33(false, false, false);
    // A hidden, undecorated 16 x 16 window whose context holds the objects every other context
    // shares.
    sys->anchor_ = glfwCreateWindow(16, 16, "pyrvane-gl", nullptr, nullptr);
    if (sys->anchor_ == nullptr) {
        return pv::Error("cannot start the window system: " + (g_last_glfw_error.empty()
                                                                   ? std::string("no OpenGL 3.3 context")
                                                                   : g_last_glfw_error));
    }
    x11_errors::keep_errors_harmless();
    glfwMakeContextCurrent(sys->anchor_);
    // Fonts are baked and uploaded with the anchor current, so the atlas texture lives in the
    // shared namespace.
    sys->fonts_.bake_pending();
    sys->textures_.sync_fonts(sys->fonts_);
    return sys;
}

WindowSystem::~WindowSystem() {
    if (anchor_ != nullptr) {
        // The textures are freed with the anchor current, before the anchor's context is
        // destroyed.
        glfwMakeContextCurrent(anchor_);
        textures_.clear();
        glfwDestroyWindow(anchor_);
    }
    if (theme::active_bank() == &fonts_) theme::set_active_bank(nullptr);
    // GLFW is terminated only after the last system is gone.
    if (--g_systems == 0) glfwTerminate();
}

pv::Result<std::unique_ptr<Surface>> WindowSystem::open_window(const WindowOptions& o) {
    hint_gl33(o.visible, o.decorated, o.transparent, o.resizable);
    if (!o.app_id.empty()) {
        // These string hints are cleared again by the next hint_gl33 call, so a window without
        // app_id gets none.
        glfwWindowHintString(GLFW_X11_CLASS_NAME, o.app_id.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, o.app_id.c_str());
    }
    // Sharing with the anchor gives the window's context the atlas, the textures and the shaders.
    GLFWwindow* w = glfwCreateWindow(o.width, o.height, o.title.c_str(), nullptr, anchor_);
    x11_errors::keep_errors_harmless();  // the toolkit's window start resets the handler
    if (w == nullptr) return pv::Error("cannot open the window \"" + o.title + "\": " + g_last_glfw_error);
    if (o.icon != nullptr && !o.icon->rgba.empty()) {
        // GLFWimage takes a non-const pointer; GLFW copies the pixels before returning, so the
        // image need not outlive the call.
        GLFWimage icon{o.icon->width, o.icon->height, const_cast<unsigned char*>(o.icon->rgba.data())};
        glfwSetWindowIcon(w, 1, &icon);
    }
    std::unique_ptr<Surface> s(new Surface(
        *this, w, ImVec2(static_cast<float>(o.width), static_cast<float>(o.height)), fonts_.density()));
    // Recorded for find_own_window; the Surface destructor removes the entry.
    own_.push_back({o.title, w});
    glfwMakeContextCurrent(w);
    // The swap interval applies to the current context, so the window's context is made current
    // first.
    glfwSwapInterval(0);
    prepare_frame();
    return s;
}

pv::Result<std::unique_ptr<Surface>> WindowSystem::open_offscreen(ImVec2 size, float scale) {
    if (size.x <= 0 || size.y <= 0 || scale <= 0) return pv::Error("cannot draw offscreen: empty size");
    std::unique_ptr<Surface> s(new Surface(*this, nullptr, size, scale));
    prepare_frame();
    return s;
}

void WindowSystem::prepare_frame() {
    GLFWwindow* prev = glfwGetCurrentContext();
    glfwMakeContextCurrent(anchor_);
    fonts_.bake_pending();
    textures_.sync_fonts(fonts_);
    // Whatever context was current is put back, or the anchor's if there was none.
    glfwMakeContextCurrent(prev != nullptr ? prev : anchor_);
}

void WindowSystem::poll_events() {
    glfwPollEvents();
    // Called again after polling, because the toolkit's event handling can replace the X error
    // handler.
    x11_errors::keep_errors_harmless();
}

void WindowSystem::make_anchor_current() { glfwMakeContextCurrent(anchor_); }

}  // namespace os
