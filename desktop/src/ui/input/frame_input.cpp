/*
 * Keeps the event list of the surface being drawn in one global pointer, set by set_current, and
 * answers from it whether a key was freshly pressed this frame.
 */
#include "ui/input/frame_input.h"

namespace input {

namespace {
FrameInput* g_current = nullptr;
}

FrameInput* current() { return g_current; }
void set_current(FrameInput* input) { g_current = input; }

bool key_pressed(int key) {
    if (g_current == nullptr) return false;
    for (const Event& event : g_current->events()) {
        const auto* press = std::get_if<KeyPress>(&event);
        // Auto-repeats of a held key don't count as presses.
        if (press != nullptr && press->key == key && !press->repeat) return true;
    }
    return false;
}

}  // namespace input
