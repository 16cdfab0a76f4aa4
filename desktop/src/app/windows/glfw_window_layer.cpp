/*
 * Runs the program's toolkit windows on X11: a small floating main window (the pill) and a map of
 * secondary windows keyed by id, each drawn as one immediate-mode frame per loop. open() creates
 * the pill hidden, floats it, places it and shows it. Each loop the caller calls draw_pill and
 * show_viewport once per wanted window, then end_frame. end_frame closes every window not asked
 * for that loop and draws an empty pill if draw_pill was skipped. show_viewport opens, moves or
 * reopens a window, runs its kind's painter, cuts window shapes when no compositor runs, and keeps
 * asking for the focus for a few seconds. Sizes and positions arrive in points and become pixels
 * through scale().
 */
#include "app/windows/glfw_window_layer.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/made_once.h"
#include "app/point_ask/select_keyboard.h"
#include "app/windows/keep_rect.h"
#include "app/windows/native_window.h"
#include "app/windows/x11_window_state.h"
#include "model/debug_log.h"
#include "os/show/overlay_window.h"
#include "os/window_style.h"
#include "os/x11/errors.h"
#include "os/x11/focus.h"
#include "os/x11/shape.h"
#include "os/x11/window_hints.h"
#include "ui/a11y/recorder.h"
#include "ui/components/glass.h"
#include "ui/components/popup_layer.h"
#include "ui/input/frame_input.h"
#include "ui/paint/shapes.h"
#include "ui/pill/home_panel.h"
#include "ui/text/layout.h"

// The X window of a toolkit window (Window is an unsigned long).
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace app {

using windows::Point;
using windows::Rect;
using windows::Viewport;
using windows::WindowCommand;

namespace {

// The body fills the surface without title, move, background or saved layout, and never rises on
// focus, so painters draw straight onto the surface's own clear colour.
constexpr ImGuiWindowFlags kBodyFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;

// Rounds to the nearest pixel, halves away from zero: 37.5 gives 38 and 12.4 gives 12.
int px(float points) { return static_cast<int>(std::lround(points)); }

// What the toolkit says while it closes a frame a painter left open.
void ignore_recovery_note(void*, const char*, ...) {}

// Floating, out of the taskbar, never focused by being shown.
void prepare(GLFWwindow* window) {
    // These are the same attributes open() sets on the pill; show_viewport applies them only to
    // undecorated windows.
    glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_TRUE);
    glfwSetWindowAttrib(window, GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwSetWindowAttrib(window, GLFW_RESIZABLE, GLFW_FALSE);
    set_x11_window_state(window, true, true);
}

// Starts a full-window body in the surface's frame.
void begin_body(const char* name) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // Pushed before Begin so the body has no padding or border; end_body pops both after End, so
    // every begin_body needs exactly one end_body.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin(name, nullptr, kBodyFlags);
}

void end_body() {
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// A small window's rounded fill over its whole area, with a faint hairline edge.
void paint_backing(std::uint8_t corner, theme::Rgba fill) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    paint::Painter painter = paint::Painter::current();
    paint::RectShape back;
    back.rect = ImRect(ImVec2(0, 0), size);
    back.corner = corner;
    back.fill = fill;
    painter.add(back);
    paint::RectShape border;
    // Inset by half a pixel so the one-pixel stroke lands on whole pixels just inside the edge
    // instead of half outside it.
    border.rect = ImRect(ImVec2(0.5f, 0.5f), ImVec2(size.x - 0.5f, size.y - 0.5f));
    border.corner = corner;
    border.stroke = {1, theme::Rgba{36, 36, 36, 36}};
    painter.add(border);
}

void paint_tip(const std::string& text) {
    paint_backing(6, theme::Rgba{0, 0, 0, 217});
    ImVec2 size = ImGui::GetIO().DisplaySize;
    paint::Painter painter = paint::Painter::current();
    text::Layout layout = text::layout_line(text, theme::Face::Regular, 12, theme::Rgba{230, 230, 230, 230});
    text::paint(painter.draw_list(), ImVec2((size.x - layout.size.x) / 2, (size.y - layout.size.y) / 2),
                layout);
    a11y::record_item(a11y::Role::Label, text);
}

// True only in the frame in which the button went down, not while it is held.
bool pressed(int button) { return ImGui::IsMouseClicked(button); }

bool pressed_any() {
    return pressed(ImGuiMouseButton_Left) || pressed(ImGuiMouseButton_Right) ||
           pressed(ImGuiMouseButton_Middle);
}

// A press of any button with the pointer off the window (size in points).
bool pressed_outside(ImVec2 size) {
    // With no press this frame the pointer position is never read.
    if (!pressed_any()) return false;
    const ImVec2 mouse = ImGui::GetMousePos();
    // An unknown pointer position counts as outside. Contains excludes the far edges, so a press
    // at x equal to the width is also outside.
    return !ImGui::IsMousePosValid(&mouse) || !ImRect(ImVec2(0, 0), size).Contains(mouse);
}

// compositing() asks the server again at most this often.
constexpr double kCompositorRecheckSeconds = 1.0;
// How long a window that should have the focus asks for it.
constexpr double kFocusTrySeconds = 3.0;

// The corner radius of a window's rounded frame, in points; 0: none.
float corner_of(Viewport::Kind kind) {
    // Panel and Card share the radius 12 that paint_frame(12) draws with; kinds that get 0 get no
    // rounded shape cut.
    switch (kind) {
        case Viewport::Kind::Tip: return 6;
        case Viewport::Kind::Menu: return 7;
        case Viewport::Kind::Panel:
        case Viewport::Kind::Card: return 12;
        default: return 0;
    }
}

// The windows a click gives the focus to: nobody else does without a window manager.
bool takes_focus_on_click(Viewport::Kind kind) {
    return kind == Viewport::Kind::Panel || kind == Viewport::Kind::Card ||
           kind == Viewport::Kind::Settings || kind == Viewport::Kind::Welcome;
}

// Rows are 22 points tall from y = 5, and an empty label is a 9-point separator. For {"Open", "",
// "Quit"}: Open spans 5 to 27, the separator line sits at 31.5, and Quit spans 36 to 58.
void paint_menu(const Viewport& viewport, windows::ViewportAnswer& answer) {
    paint_backing(7, theme::Rgba{35, 35, 37, 246});
    ImVec2 size = ImGui::GetIO().DisplaySize;
    paint::Painter painter = paint::Painter::current();
    float y = 5;
    ImVec2 mouse = ImGui::GetMousePos();
    for (std::size_t i = 0; i < viewport.labels.size(); ++i) {
        const std::string& label = viewport.labels[i];
        if (label.empty()) {
            paint::PathShape line;
            line.points = {ImVec2(10, y + 4.5f), ImVec2(size.x - 10, y + 4.5f)};
            line.stroke = {1, theme::Rgba{31, 31, 31, 31}};
            painter.add(line);
            y += 9;
            continue;
        }
        ImRect row(ImVec2(5, y), ImVec2(size.x - 5, y + 22));
        // Hover needs the menu body itself to be hovered, not just a pointer position inside the
        // row.
        bool hovered = ImGui::IsWindowHovered() && row.Contains(mouse);
        if (hovered) {
            paint::RectShape fill;
            fill.rect = row;
            fill.corner = 4;
            fill.fill = theme::Rgba{10, 132, 255, 255};
            painter.add(fill);
        }
        text::Layout layout = text::layout_line(label, theme::Face::Regular, 13, theme::white(255));
        text::paint(painter.draw_list(), ImVec2(row.Min.x + 10, row.GetCenter().y - layout.size.y / 2),
                    layout);
        a11y::record_item(a11y::Role::MenuItem, label);
        // Press or release both pick the row, so a press dragged onto an item and released there
        // chooses it too. chosen is the index into labels with separators counted.
        if (hovered &&
            (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left)))
            answer.chosen = i;
        // Separators leave through the continue above and add 9 instead.
        y += 22;
    }
    // Read from the window's key events too: a press and its release that
    // land between two frames leave no key state for the toolkit.
    answer.escape =
        input::key_pressed(input::kEscapeKey) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    // While the menu holds the pointer, a press anywhere else comes here.
    if (pressed_outside(size)) answer.clicked_outside = true;
}

// The panel's and the card's frame: a rounded glass panel.
void paint_frame(float corner) {
    ImVec2 size = ImGui::GetIO().DisplaySize;
    paint::Painter painter = paint::Painter::current();
    for (paint::Shape& shape :
         components::paint_glass_panel(ImRect(ImVec2(0, 0), size), corner, theme::black(217)))
        painter.add(std::move(shape));
}

// The anchor rectangle becomes the corners x0, y0, x1, y1; menu_at stays empty when the result has
// none.
windows::PillAnswer to_answer(const ui::PillResult& r) {
    windows::PillAnswer a;
    a.tip = r.tip;
    a.tip_anchor = {r.tip_anchor.Min.x, r.tip_anchor.Min.y, r.tip_anchor.Max.x, r.tip_anchor.Max.y};
    a.tip_size = {r.tip_size.x, r.tip_size.y};
    if (r.menu_at) a.menu_at = Point{r.menu_at->x, r.menu_at->y};
    a.drag_started = r.drag_started;
    a.dragged = r.dragged;
    a.drag_stopped = r.drag_stopped;
    return a;
}

// None adds nothing; every other click appends exactly one action.
void append_click(ui::PillClick click, std::vector<Action>& actions) {
    switch (click) {
        case ui::PillClick::None: return;
        case ui::PillClick::ToggleAssistant:
            actions.push_back(Action::ToggleView{model::View::Assistant});
            return;
        case ui::PillClick::StartPointAsk: actions.push_back(Action::StartPointAsk{}); return;
        case ui::PillClick::OpenNewSession: actions.push_back(Action::OpenNewSession{}); return;
        case ui::PillClick::ToggleInbox: actions.push_back(Action::ToggleView{model::View::Inbox}); return;
    }
}

}  // namespace

pv::Result<std::unique_ptr<GlfwWindowLayer>> GlfwWindowLayer::open(os::WindowSystem& system, Point at) {
    os::WindowOptions options;
    options.title = kAppTitle;
    // 50 x 50 points in pixels of the monitor's density.
    options.width = std::max(1, px(50 * system.fonts().density()));
    options.height = options.width;
    // The window is created hidden so that it is floating and placed before the first time it
    // shows.
    options.visible = false;
    options.decorated = false;
    options.transparent = true;
    options.app_id = kAppId;
    options.icon = &logo_image();
    auto main = PV_TRY(system.open_window(options));
    GLFWwindow* window = main->window();
    glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_TRUE);
    glfwSetWindowAttrib(window, GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwSetWindowAttrib(window, GLFW_RESIZABLE, GLFW_FALSE);
    set_x11_window_state(window, true, true);
    // at is rounded to pixels but not multiplied by scale(), unlike the positions in send_main.
    glfwSetWindowPos(window, px(at.x), px(at.y));
    glfwShowWindow(window);
    return std::unique_ptr<GlfwWindowLayer>(new GlfwWindowLayer(system, std::move(main)));
}

GlfwWindowLayer::GlfwWindowLayer(os::WindowSystem& system, std::unique_ptr<os::Surface> main)
    : system_(system), main_(std::move(main)) {
    // A change of the drag wakes the loop for the next frame.
    auto proxy = os::XdndProxy::start([] { glfwPostEmptyEvent(); });
    // On failure xdnd_ stays empty; every later use checks it first, so the panel still opens,
    // just without drop targets.
    if (proxy.ok()) {
        xdnd_ = std::move(*proxy);
    } else {
        model::debug_line("drags over the panel are not followed: " + proxy.error().full_text());
    }
}

GlfwWindowLayer::~GlfwWindowLayer() {
    xdnd_.reset();  // before its window goes
    // A select window that took the keyboard gives it back before the map is cleared.
    for (const auto& [id, window] : open_)
        if (window.keyboard_held) release_select_keyboard();
    open_.clear();
    // The pill is hidden before its surface is destroyed.
    if (main_) glfwHideWindow(main_->window());
    main_.reset();
}

// Becomes true after a Close command or once the window system marks the pill to close.
bool GlfwWindowLayer::closed() const { return close_sent_ || main_->should_close(); }

// The primary monitor's horizontal content scale; without a monitor, or for a non-positive value,
// it is 1. At 1.5 a 100-point width becomes 150 pixels.
float GlfwWindowLayer::scale() const {
    float x = 1, y = 1;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor != nullptr) glfwGetMonitorContentScale(monitor, &x, &y);
    return x > 0 ? x : 1.0f;
}

std::vector<Rect> GlfwWindowLayer::work_areas() { return monitor_work_areas(); }

// Work areas are given in screen pixels as corners, not divided by scale(): x = 1920 with w = 1920
// gives 1920 to 3840.
std::vector<Rect> monitor_work_areas() {
    std::vector<Rect> out;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        glfwGetMonitorWorkarea(monitors[i], &x, &y, &w, &h);
        out.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                       static_cast<float>(y + h)});
    }
    return out;
}

// Monitors without a video mode are skipped, so the list can be shorter than the monitor count.
std::vector<Rect> GlfwWindowLayer::monitor_areas() {
    std::vector<Rect> out;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0;
        glfwGetMonitorPos(monitors[i], &x, &y);
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode == nullptr) continue;
        out.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + mode->width),
                       static_cast<float>(y + mode->height)});
    }
    return out;
}

void GlfwWindowLayer::send_main(const WindowCommand& command) {
    GLFWwindow* window = main_->window();
    const float s = scale();
    switch (command.kind) {
        case WindowCommand::Kind::Show: glfwShowWindow(window); return;
        case WindowCommand::Kind::Hide: glfwHideWindow(window); return;
        // Close only sets the flag; closed() reports it and nothing is destroyed here.
        case WindowCommand::Kind::Close: close_sent_ = true; return;
        case WindowCommand::Kind::MinSize:
        case WindowCommand::Kind::MaxSize: return;  // applied with the size: the window is not resizable
        case WindowCommand::Kind::InnerSize:
            // Minimum and maximum are both set to the requested size, so the window is held at
            // exactly that size: 200 by 50 points at scale 2 gives 400 by 100 pixels.
            glfwSetWindowSizeLimits(window, px(command.size.width * s), px(command.size.height * s),
                                    px(command.size.width * s), px(command.size.height * s));
            glfwSetWindowSize(window, px(command.size.width * s), px(command.size.height * s));
            return;
        case WindowCommand::Kind::OuterPosition:
            glfwSetWindowPos(window, px(command.point.x * s), px(command.point.y * s));
            return;
        case WindowCommand::Kind::Focus: glfwFocusWindow(window); return;
    }
}

void GlfwWindowLayer::copy_to_clipboard(const std::string& text) {
    glfwSetClipboardString(main_->window(), text.c_str());
}

// Seconds on the toolkit's clock, the same clock the focus and key deadlines use.
double GlfwWindowLayer::input_clock() { return glfwGetTime(); }

std::optional<Rect> GlfwWindowLayer::main_outer_rect() {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(main_->window(), &x, &y);
    glfwGetWindowSize(main_->window(), &w, &h);
    const float s = scale();
    // Pixels are divided back into points: x = 300 and w = 100 at scale 2 give 150 to 200.
    return Rect{x / s, y / s, (x + w) / s, (y + h) / s};
}

std::optional<Point> GlfwWindowLayer::main_pointer() {
    GLFWwindow* window = main_->window();
    // Over the window, or held by a press that began on it (a drag).
    bool hovered = glfwGetWindowAttrib(window, GLFW_HOVERED) != 0;
    bool held = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    // Empty when the pointer is neither over the pill nor holding the left button.
    if (!hovered && !held) return std::nullopt;
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    const float s = scale();
    return Point{static_cast<float>(x) / s, static_cast<float>(y) / s};
}

bool GlfwWindowLayer::style_tool_window(std::string_view title, bool activate) {
    return os::style_tool_window(system_, title, activate);
}

bool GlfwWindowLayer::style_borderless_window(std::string_view title) {
    return os::style_borderless_window(system_, title);
}

bool GlfwWindowLayer::place_overlay_window(std::string_view title, const os::DisplayRect& rect) {
    return os::place_overlay_window(system_, title, rect);
}

// The images are loaded on the first call only and kept in images_ for every later call.
const assets::Assets& GlfwWindowLayer::images() {
    if (!images_) {
        // The shared context is made current first because the textures are created in it.
        system_.make_anchor_current();
        auto loaded = assets::load_images(system_.textures());
        if (!loaded.ok()) {
            // A broken build: the pictures are embedded in the program.
            std::fprintf(stderr, "%s\n", loaded.error().full_text().c_str());
            std::abort();
        }
        images_ = std::move(*loaded);
    }
    return *images_;
}

windows::PillAnswer GlfwWindowLayer::draw_pill(const model::Model& model, bool expanded,
                                               std::vector<Action>& actions) {
    // The images are fetched before begin_frame, so any first-time loading happens outside the
    // pill's frame.
    const assets::Assets& pictures = images();
    main_->begin_frame();
    begin_body("pill");
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ui::PillResult result = ui::home_panel(ImRect(ImVec2(0, 0), size), model, pictures, expanded);
    end_body();
    main_->end_frame();
    // The corner is half the width, so a square pill is cut into a circle when no compositor runs.
    follow_shape(main_->window(), main_shape_, size.x / 2);
    main_->present(theme::Rgba{0, 0, 0, 0});
    // This tells end_frame that the pill was already presented this loop.
    main_drawn_ = true;
    // Click actions are appended only after the frame has been presented.
    append_click(result.click, actions);
    return to_answer(result);
}

windows::ViewportAnswer GlfwWindowLayer::show_viewport(const Viewport& viewport) {
    // Marks the id as wanted this loop; end_frame closes every open window that is missing from
    // asked_.
    asked_.insert(viewport.id);
    const float s = scale();
    auto found = open_.find(viewport.id);
    // A new opening value means the caller opened this window anew, so the old surface is dropped
    // and a fresh one is created below.
    if (found != open_.end() && found->second.opening != viewport.opening) {
        close(found);  // opened again: the old window goes first
        found = open_.end();
    }
    // gone() looks on the server only when new X errors have appeared since the last check.
    if (found != open_.end() && gone(found->second)) {
        // Destroyed by another program: closed here, and closed for the
        // caller, who asks for it anew when it is wanted again.
        model::debug_line("window " + viewport.id + ": destroyed by another program");
        found->second.surface->abandon();
        close(found);
        windows::ViewportAnswer answer;
        answer.focus = windows::Focus::NotFocused;
        answer.close_requested = true;
        // A destroyed menu also reports Escape, so the caller dismisses it as if Escape had been
        // pressed.
        answer.escape = viewport.kind == Viewport::Kind::Menu;
        return answer;
    }
    if (found == open_.end()) {
        os::WindowOptions options;
        options.title = viewport.title;
        options.icon = &logo_image();
        // 300 by 200 points at scale 1.5 become 450 by 300 pixels.
        options.width = std::max(1, px(viewport.rect.width() * s));
        options.height = std::max(1, px(viewport.rect.height() * s));
        options.visible = false;
        // Only Settings and Welcome are decorated and opaque; every other kind is transparent and
        // floating through prepare().
        options.decorated =
            viewport.kind == Viewport::Kind::Settings || viewport.kind == Viewport::Kind::Welcome;
        options.transparent = !options.decorated;
        options.resizable = !viewport.fixed_size;
        options.app_id = kAppId;
        auto surface = system_.open_window(options);
        // On failure nothing is stored, so the next call tries to open the window again.
        if (!surface.ok()) return {};
        GLFWwindow* window = (*surface)->window();
        if (!options.decorated) prepare(window);
        if (options.decorated && !options.resizable) os::x11_hints::offer_no_resize(window);
        if (viewport.kind == Viewport::Kind::Tip)
            os::x11_hints::set_window_type(window, os::x11_hints::WindowType::Tooltip);
        if (viewport.kind == Viewport::Kind::Menu)
            os::x11_hints::set_window_type(window, os::x11_hints::WindowType::PopupMenu);
        if (viewport.kind == Viewport::Kind::Select) {
            // Static, so one crosshair cursor is created for the first select window and reused
            // for all later ones.
            static GLFWcursor* crosshair = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
            glfwSetCursor(window, crosshair);
        }
        // through is true when click-through was not asked for or when setting it succeeded.
        bool through = !viewport.click_through || set_click_through(window);
        // An overlay shows nothing until its first frame says what to show.
        if (viewport.visible_spans) {
            os::x11_shape::stop_exposure_events(window);
            // Without a compositor the window is cut down to no spans, so nothing shows until
            // follow_spans cuts it to what the first frame asks for.
            if (!compositing()) (void)os::x11_shape::cut_spans(window, {});
        }
        glfwSetWindowPos(window, px(viewport.rect.x0 * s), px(viewport.rect.y0 * s));
        glfwShowWindow(window);
        Open open;
        open.surface = std::move(*surface);
        open.rect = viewport.rect;
        open.click_through_failed = !through;
        open.opening = viewport.opening;
        // The menu takes the keyboard (Escape) and sees clicks elsewhere.
        if (viewport.kind == Viewport::Kind::Menu) open.focus_until = glfwGetTime() + kFocusTrySeconds;
        // The menu's pointer and keyboard grab is tried after each frame until it succeeds.
        open.pointer_pending = viewport.kind == Viewport::Kind::Menu;
        if (viewport.kind == Viewport::Kind::Panel && xdnd_) {
            // The X window id becomes this panel's drop target; drops are collected for it before
            // each frame.
            open.drag_target = static_cast<std::uint32_t>(glfwGetX11Window(window));
            xdnd_->serve(open.drag_target);
        }
        found = open_.emplace(viewport.id, std::move(open)).first;
    } else if (viewport.kind == Viewport::Kind::Card || viewport.kind == Viewport::Kind::Panel) {
        // Moved or resized only when more than half a point off.
        GLFWwindow* window = found->second.surface->window();
        int x = 0, y = 0, w = 0, h = 0;
        glfwGetWindowPos(window, &x, &y);
        glfwGetWindowSize(window, &w, &h);
        windows::KeepCommands keep =
            windows::keep_viewport_rect(Point{x / s, y / s}, windows::Size{w / s, h / s}, viewport.rect);
        if (keep.size) glfwSetWindowSize(window, px(keep.size->width * s), px(keep.size->height * s));
        if (keep.position) glfwSetWindowPos(window, px(keep.position->x * s), px(keep.position->y * s));
        found->second.rect = viewport.rect;
    } else if (!(found->second.rect == viewport.rect)) {
        // Other kinds are compared only against the last rectangle asked for, and only the size or
        // position that changed is set.
        GLFWwindow* window = found->second.surface->window();
        const Rect& was = found->second.rect;
        if (was.width() != viewport.rect.width() || was.height() != viewport.rect.height())
            glfwSetWindowSize(window, px(viewport.rect.width() * s), px(viewport.rect.height() * s));
        if (was.x0 != viewport.rect.x0 || was.y0 != viewport.rect.y0)
            glfwSetWindowPos(window, px(viewport.rect.x0 * s), px(viewport.rect.y0 * s));
        found->second.rect = viewport.rect;
    }
    Open& shown = found->second;
    os::Surface& surface = *shown.surface;
    GLFWwindow* window = surface.window();
    // While take_focus is set, the three-second deadline restarts on every call.
    if (viewport.take_focus) shown.focus_until = glfwGetTime() + kFocusTrySeconds;
    if (viewport.fixed_size) {
        int w = px(viewport.rect.width() * s), h = px(viewport.rect.height() * s);
        // Fixed-size windows have their limits set again each frame, as min equal to max.
        glfwSetWindowSizeLimits(window, w, h, w, h);
    }

    windows::ViewportAnswer answer;
    answer.click_through_failed = shown.click_through_failed;
    // Saved so the exception path can make the same contexts current again.
    ImGuiContext* previous_gui = ImGui::GetCurrentContext();
    GLFWwindow* previous_gl = glfwGetCurrentContext();
    if (shown.drag_target != 0 && xdnd_) {
        // Drops are recorded before begin_frame so this frame's painters already see them.
        for (std::vector<std::string>& files : xdnd_->take_drops(shown.drag_target))
            surface.frame_input().record(input::Dropped{std::move(files)});
    }
    surface.begin_frame();
    const bool focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0;
    // Placed after begin_frame because pressed_any reads this frame's mouse state: a press inside
    // an unfocused window of these kinds starts the focus requests.
    if (takes_focus_on_click(viewport.kind) && !focused && pressed_any() &&
        !pressed_outside(ImGui::GetIO().DisplaySize))
        shown.focus_until = glfwGetTime() + kFocusTrySeconds;
    begin_body(viewport.id.c_str());
    // An opacity of 1.4 becomes 1 and -0.2 becomes 0; both exit paths below put it back to 1.
    ImGui::GetStyle().Alpha = std::clamp(viewport.opacity, 0.0f, 1.0f);
    try {
        switch (viewport.kind) {
            case Viewport::Kind::Tip: paint_tip(viewport.text); break;
            case Viewport::Kind::Menu: paint_menu(viewport, answer); break;
            case Viewport::Kind::Panel:
                paint_frame(12);
                if (viewport.content) {
                    viewport.content(images());
                    ImGuiWindow* body = ImGui::GetCurrentWindow();
                    // The height the content laid out, from the cursor's start to its furthest
                    // point: a start of 0 and a maximum of 240 give 240.
                    answer.content_height = body->DC.CursorMaxPos.y - body->DC.CursorStartPos.y;
                }
                break;
            case Viewport::Kind::Select:
                // The keyboard is taken once; the flag lets close() and the destructor give it
                // back.
                if (!shown.keyboard_held) shown.keyboard_held = take_select_keyboard(window);
                if (viewport.content) viewport.content(images());
                break;
            case Viewport::Kind::Card:
                if (viewport.content) {
                    viewport.content(images());
                } else {
                    paint_frame(12);
                }
                break;
            case Viewport::Kind::Overlay:
                if (viewport.content) viewport.content(images());
                break;
            case Viewport::Kind::Settings:
            case Viewport::Kind::Welcome:
                // The pictures are loaded by images() before any body draws.
                if (viewport.content) viewport.content(images());
                // Escape closes the window as a dialog's, unless a list or a
                // dialog of its own was open: that was the topmost layer.
                if (components::take_escape() && !components::escape_closes_popup())
                    answer.close_requested = true;
                break;
            default: break;  // their screens are not in this build
        }
    } catch (const std::exception& e) {
        // A painter that throws: its frame is closed and dropped, the
        // contexts before it are current again, and the next frame draws.
        ImGui::ErrorCheckEndFrameRecover(ignore_recovery_note);
        ImGui::GetStyle().Alpha = 1;
        surface.end_frame();
        ImGui::SetCurrentContext(previous_gui);
        glfwMakeContextCurrent(previous_gl);
        model::debug_line(std::string("window ") + viewport.id + ": its painter failed: " + e.what());
        return answer;
    }
    ImGui::GetStyle().Alpha = 1;
    end_body();
    surface.end_frame();
    // Dialog windows clear to the window fill and every other kind to full transparency.
    theme::Rgba clear = viewport.kind == Viewport::Kind::Settings || viewport.kind == Viewport::Kind::Welcome
                            ? theme::kWindowFill
                            : theme::Rgba{0, 0, 0, 0};
    // Only kinds with a radius get a rounded cut; overlays with spans are cut to those spans
    // instead.
    if (corner_of(viewport.kind) > 0) follow_shape(window, shown.shape, corner_of(viewport.kind));
    if (viewport.visible_spans) follow_spans(window, shown.shape, viewport.visible_spans);
    surface.present(clear);
    // Asked again until the window has the focus: a window manager may still
    // be mapping it, or hand the focus elsewhere when an older window goes.
    // Keys typed meanwhile into the pill just clicked are this window's, for
    // as long as the focus is asked for (a window manager may still hand the
    // pill the focus for a moment after this window has it).
    const bool typed_into = viewport.kind == Viewport::Kind::Panel || viewport.kind == Viewport::Kind::Card;
    // Keys are redirected once per run of focus requests, and keys_until takes the same deadline,
    // so the redirect ends when the deadline passes even if the focus arrived sooner.
    if (shown.focus_until && typed_into && !shown.keys_until && main_ != nullptr &&
        main_->window() != nullptr) {
        shown.keys_until = *shown.focus_until;
        os::WindowSystem::send_keys_to(window, main_->window(), true);
    }
    if (shown.keys_until && glfwGetTime() > *shown.keys_until) {
        shown.keys_until.reset();
        os::WindowSystem::send_keys_to(window, nullptr, false);
    }
    if (shown.focus_until) {
        // Focus requests stop once the window has the focus or three seconds have passed; until
        // then one is sent every frame.
        if (glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0 || glfwGetTime() > *shown.focus_until) {
            shown.focus_until.reset();
        } else {
            (void)os::x11_focus::request_focus(window);
        }
    }
    // Once the grab succeeds, holds_pointer makes close() release it.
    if (shown.pointer_pending && os::x11_focus::hold_input(window)) {
        shown.pointer_pending = false;
        shown.holds_pointer = true;
        model::debug_line("menu holds the pointer and keyboard");
    }

    answer.focus =
        glfwGetWindowAttrib(window, GLFW_FOCUSED) ? windows::Focus::Focused : windows::Focus::NotFocused;
    // A close from the window manager becomes close_requested and the flag is cleared, so the
    // window stays open until the caller stops asking for it.
    if (glfwWindowShouldClose(window)) {
        answer.close_requested = true;
        glfwSetWindowShouldClose(window, GLFW_FALSE);
    }
    return answer;
}

bool GlfwWindowLayer::files_held_over(std::string_view id) {
    const auto it = open_.find(std::string(id));
    // False when there is no such window, no drop target, or no drag proxy.
    return it != open_.end() && it->second.drag_target != 0 && xdnd_ &&
           xdnd_->files_over(it->second.drag_target);
}

float GlfwWindowLayer::menu_label_width(const std::string& label) {
    // Same face, size and colour as paint_menu, so the measured width matches the painted label.
    return text::layout_line(label, theme::Face::Regular, 13, theme::white(255)).size.x;
}

bool GlfwWindowLayer::compositing() {
    const double now = glfwGetTime();
    // A negative read time means never read, so the first call always asks. After a read at 10.2
    // s, calls before 11.2 s reuse the cached answer.
    if (compositing_read_ < 0 || now - compositing_read_ >= kCompositorRecheckSeconds) {
        compositing_ = os::x11_shape::compositor_runs();
        compositing_read_ = now;
    }
    return compositing_;
}

void GlfwWindowLayer::follow_shape(GLFWwindow* window, Shape& shape, float corner) {
    // Once a cut has failed for a window it is never tried again.
    if (shape.unavailable) return;
    if (compositing()) {
        // The corners are transparent through the window's alpha.
        if (shape.cut) os::x11_shape::clear_shape(window);
        shape.cut = false;
        return;
    }
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    // Without a compositor the cut is redone only when the pixel size changes.
    if (shape.cut && shape.width == w && shape.height == h) return;
    // The corner goes from points to pixels: 12 at scale 2 cuts a 24-pixel radius.
    if (!os::x11_shape::cut_rounded(window, w, h, corner * scale())) {
        shape.unavailable = true;
        return;
    }
    shape.cut = true;
    shape.width = w;
    shape.height = h;
}

void GlfwWindowLayer::follow_spans(GLFWwindow* window, Shape& shape, const SpansFn& spans) {
    if (compositing()) {
        // The window's alpha lets the screen show through.
        if (shape.cut) os::x11_shape::clear_shape(window);
        shape.cut = false;
        shape.spans.clear();
        return;
    }
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);  // pixels on X11
    // The spans are recomputed every frame but only cut again when they differ from the last ones.
    std::vector<os::x11_shape::Span> now = spans(w, h);
    if (shape.cut && now == shape.spans) return;
    // cut stores whether the cut succeeded, so a failed cut is tried again on the next frame even
    // if the spans are unchanged.
    shape.cut = os::x11_shape::cut_spans(window, now);
    shape.spans = std::move(now);
}

bool GlfwWindowLayer::gone(Open& window) {
    // A request about a destroyed window fails: only then are the windows
    // looked for on the server.
    const std::uint64_t errors = os::x11_errors::stray_errors();
    if (errors != errors_seen_) {
        for (auto& [id, open] : open_)
            if (!open.gone && !os::x11_focus::exists(open.surface->window())) open.gone = true;
        // Read again after the scan, so any errors added by the scan's own requests count as
        // already seen.
        errors_seen_ = os::x11_errors::stray_errors();
    }
    return window.gone;
}

void GlfwWindowLayer::close(std::map<std::string, Open>::iterator it) {
    // Grabs are released before erasing, because erasing destroys the surface.
    if (it->second.holds_pointer) os::x11_focus::release_input();
    if (it->second.keyboard_held) release_select_keyboard();
    open_.erase(it);
}

void GlfwWindowLayer::end_frame() {
    for (auto it = open_.begin(); it != open_.end();) {
        if (asked_.count(it->first) == 0) {
            // The iterator is advanced before close erases its entry, so the loop stays valid.
            close(it++);
        } else {
            ++it;
        }
    }
    // Cleared so the next loop starts with no window marked as wanted.
    asked_.clear();
    if (!main_drawn_) {
        // A capture is pending: the pill shows only the clear colour.
        main_->begin_frame();
        main_->end_frame();
        follow_shape(main_->window(), main_shape_, ImGui::GetIO().DisplaySize.x / 2);
        // The empty frame still follows the shape, so the pill keeps its round cut while it shows
        // only the clear colour.
        main_->present(theme::Rgba{0, 0, 0, 0});
    }
    main_drawn_ = false;
}

std::optional<assets::Texture> GlfwWindowLayer::upload_picture(std::string_view name,
                                                               const os::CapturedPicture& picture) {
    // A picture with zero width or height gets no texture.
    if (picture.width == 0 || picture.height == 0) return std::nullopt;
    // The picture's size is turned into the int size the texture wants; the pixels are taken as
    // they are.
    assets::Image image{static_cast<int>(picture.width), static_cast<int>(picture.height), picture.rgba};
    system_.make_anchor_current();
    return system_.textures().create(name, image);
}

void GlfwWindowLayer::drop_picture(std::string_view name) {
    // Nothing happens for a name that has no texture.
    if (system_.textures().find(name).id == nullptr) return;
    // A texture keeps its name: it shrinks to one pixel until the next upload.
    system_.make_anchor_current();
    system_.textures().create(name, assets::Image{1, 1, {0, 0, 0, 0}});
}

}  // namespace app
