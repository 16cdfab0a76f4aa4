// Rounded windows on X11 with and without a compositing manager. A window
// with an alpha channel shows its transparent corners only while a
// compositing manager runs (one owns _NET_WM_CM_S<screen>); without one they
// show black. There the window's bounding shape (the Shape extension) is cut
// to its rounded frame instead, so the corners show what lies behind.
//
// Threads: the UI thread (the window toolkit's own X connection).
#pragma once

#include <vector>

struct GLFWwindow;

namespace os::x11_shape {

// Whether a compositing manager runs on the toolkit's screen.
bool compositor_runs();

// A row span of a shape, in pixels from the window's top-left corner.
struct Span {
    int x, y, width, height;
    bool operator==(const Span&) const = default;
};
// The spans that cover a rectangle of width x height pixels with corners of
// `radius` pixels (capped at half the shorter side): a pixel belongs to the
// shape when its centre lies inside the rounded rectangle.
std::vector<Span> rounded_spans(int width, int height, float radius);

// Cuts the window's bounding shape to the rounded rectangle of its size;
// false when the display has no Shape extension (the window stays a
// rectangle) or the window is gone.
bool cut_rounded(GLFWwindow* window, int width, int height, float radius);

// Cuts the window's bounding shape to the spans (none: nothing of the
// window shows); false when the display has no Shape extension or the window
// is gone.
bool cut_spans(GLFWwindow* window, const std::vector<Span>& spans);

// Stops the window's exposure events. A shape cut anew each frame exposes
// the parts it adds, and each exposure would wake the frame loop for one
// more frame; a window that is drawn again each frame anyway needs none.
void stop_exposure_events(GLFWwindow* window);

// Puts the window's bounding shape back to its whole rectangle.
void clear_shape(GLFWwindow* window);

}  // namespace os::x11_shape
