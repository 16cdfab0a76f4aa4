/*
 * Builds rounded-rectangle shapes as row spans and sets them as a window's bounding shape through
 * the Shape extension. Both cut_rounded and cut_spans pass their spans to cut, which turns them
 * into rectangles and applies them under an error Trap, so a vanished window gives false instead
 * of an abort.
 */
#include "os/x11/shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "os/x11/errors.h"

// GLFW's X11 access, declared here: its own native header needs the XRandR
// development headers, which these calls do not.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace os::x11_shape {

namespace {

bool has_shape(Display* d) {
    int event_base = 0, error_base = 0;
    return XShapeQueryExtension(d, &event_base, &error_base) != 0;
}

}  // namespace

bool compositor_runs() {
    Display* d = glfwGetX11Display();
    if (d == nullptr) return false;
    // The compositing manager's selection is per screen, so its name carries the screen number.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

std::vector<Span> rounded_spans(int width, int height, float radius) {
    std::vector<Span> out;
    if (width <= 0 || height <= 0) return out;
    // A negative radius becomes 0, giving no corner rows and one full block; one above half the
    // shorter side is cut down to that half.
    const float r = std::clamp(radius, 0.0f, std::min(width, height) / 2.0f);
    const int rows = static_cast<int>(std::ceil(r));
    for (int y = 0; y < rows; ++y) {
        const float dy = r - (static_cast<float>(y) + 0.5f);
        const float dx = std::sqrt(std::max(0.0f, r * r - dy * dy));
        // Example, 10x10 at radius 3: rows 0, 1 and 2 have dy 2.5, 1.5 and 0.5, dx about 1.66,
        // 2.60 and 2.96, and insets 1, 0 and 0, so rows 0 and 9 span x 1 to 8 and the block covers
        // rows 3 to 6.
        const int inset = static_cast<int>(std::lround(r - dx));
        const int w = width - 2 * inset;
        if (w <= 0) continue;
        out.push_back({inset, y, w, 1});
        // The mirrored bottom row is skipped when it is the same row, as at y 2 of height 5 with
        // radius 2.5.
        if (height - 1 - y != y) out.push_back({inset, height - 1 - y, w, 1});
    }
    if (height - 2 * rows > 0) out.push_back({0, rows, width, height - 2 * rows});
    // cut_rounded passes YXBanded, which promises rectangles ordered by y; with one span per row,
    // sorting by y suffices.
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.y < b.y; });
    return out;
}

namespace {

bool cut(GLFWwindow* window, const std::vector<Span>& spans, int ordering) {
    Display* d = glfwGetX11Display();
    Window w = window != nullptr ? glfwGetX11Window(window) : 0;
    if (d == nullptr || w == 0 || !has_shape(d)) return false;
    std::vector<XRectangle> rects;
    for (const Span& s : spans)
        rects.push_back({static_cast<short>(s.x), static_cast<short>(s.y),
                         static_cast<unsigned short>(s.width), static_cast<unsigned short>(s.height)});
    x11_errors::Trap trap(d);
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            ordering);
    return !trap.failed();
}

}  // namespace

bool cut_rounded(GLFWwindow* window, int width, int height, float radius) {
    return cut(window, rounded_spans(width, height, radius), YXBanded);
}

bool cut_spans(GLFWwindow* window, const std::vector<Span>& spans) { return cut(window, spans, Unsorted); }

void stop_exposure_events(GLFWwindow* window) {
    Display* d = glfwGetX11Display();
    Window w = window != nullptr ? glfwGetX11Window(window) : 0;
    if (d == nullptr || w == 0) return;
    x11_errors::Trap trap(d);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes) == 0) return;
    // Every other event this client selected stays; only ExposureMask is cleared.
    XSelectInput(d, w, attributes.your_event_mask & ~ExposureMask);
}

void clear_shape(GLFWwindow* window) {
    Display* d = glfwGetX11Display();
    Window w = window != nullptr ? glfwGetX11Window(window) : 0;
    if (d == nullptr || w == 0 || !has_shape(d)) return;
    x11_errors::Trap trap(d);
    // A mask of None with ShapeSet removes the bounding shape, leaving the full rectangle.
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, None, ShapeSet);
}

}  // namespace os::x11_shape
