#include "ui/input/frame_input.h"

namespace input {

namespace {
FrameInput* g_current = nullptr;
}

FrameInput* current() { return g_current; }
void set_current(FrameInput* input) { g_current = input; }

}  // namespace input
