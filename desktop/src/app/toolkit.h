// What the App asks of the window toolkit outside drawing: a frame now (from
// any thread, when a worker posts), the longest wait before the next frame
// and the points-to-pixels scale. The window runner implements it over GLFW;
// tests record the requests.
//
// Threads: request_repaint from any thread; the rest on the UI thread.
#pragma once

#include <chrono>
#include <memory>

#include "app/windows/window_layer.h"

namespace app {

class Toolkit {
public:
    virtual ~Toolkit() = default;
    // Asks for a frame as soon as possible. Any thread.
    virtual void request_repaint() = 0;
    // Asks for the next frame no later than `after` from now.
    virtual void request_repaint_after(std::chrono::milliseconds after) = 0;
    // Points to pixels; 1.0 when the toolkit has none.
    virtual float scale() const { return 1.0f; }
    // The native windows; none where the toolkit draws no windows.
    virtual windows::WindowLayer* window_layer() { return nullptr; }
};

}  // namespace app
