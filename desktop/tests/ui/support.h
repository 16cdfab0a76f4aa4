// Test helpers for the look: a GUI context over the embedded fonts with no
// window (widgets lay out, sense input and paint into draw lists without
// OpenGL), and a display for the tests that render (a private Xvfb when the
// environment has none).
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>

#include "ui/a11y/recorder.h"
#include "ui/theme/fonts.h"

namespace ui_test {

// Input for one frame.
struct Input {
    ImVec2 mouse{-1000, -1000};  // pointer position, points
    bool down = false;           // primary button held
    bool right_down = false;     // secondary button held
    int key = -1;                // a toolkit key held this frame (ImGuiKey_Space, ...), -1 none
};

class Headless {
public:
    explicit Headless(ImVec2 size = {400, 400}, float density = 1);
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // Runs one frame: draw() inside a borderless window at (0, 0) that fills
    // the surface. Fonts asked for are baked before the next frame.
    void frame(const std::function<void()>& draw, const Input& input = {});
    // Runs frames until no new font size is asked for (at most 4).
    void settle(const std::function<void()>& draw);

    a11y::Recorder& accessibility() { return a11y_; }
    ImGuiContext* context() { return ctx_; }

private:
    theme::FontBank bank_;
    ImGuiContext* ctx_ = nullptr;
    a11y::Recorder a11y_;
    ImVec2 size_;
};

// True when a display is there or a private Xvfb could be started for this
// process (DISPLAY is set to it); the rendering tests skip otherwise.
bool ensure_display();

}  // namespace ui_test
