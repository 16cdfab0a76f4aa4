// The input events of one frame, in the order they happened: key presses
// (with their repeat flag and modifiers), typed characters and files
// dropped on the window. The toolkit
// of this build keeps key state only, not a list of events, so the window
// layer records each surface's events here and makes the list current while
// the surface draws. The number keys of the question cards read it.
//
// Threads: UI thread only; one list per surface.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace input {

struct KeyPress {
    int key = 0;          // the window system's key code; the digit keys are '0' to '9'
    bool repeat = false;  // an auto-repeat of a held key
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool super = false;  // the Super (Windows, Command) key

    bool operator==(const KeyPress&) const = default;
};

struct Typed {
    char32_t ch = 0;  // the character typed

    bool operator==(const Typed&) const = default;
};

// Files dropped on the window, as the window system reported them: local
// paths, or whatever else a drag source offered (an address) unchanged.
struct Dropped {
    std::vector<std::string> paths;

    bool operator==(const Dropped&) const = default;
};

using Event = std::variant<KeyPress, Typed, Dropped>;

class FrameInput {
public:
    // Recorded between frames; they become the next frame's events.
    void record(Event event) { pending_.push_back(event); }
    // Starts a frame: the recorded events become this frame's.
    void begin_frame() {
        events_ = std::move(pending_);
        pending_.clear();
    }
    std::vector<Event>& events() { return events_; }

private:
    std::vector<Event> pending_;
    std::vector<Event> events_;
};

// The window system's codes of the keys read from the events.
inline constexpr int kEscapeKey = 256;
inline constexpr int kEnterKey = 257;
inline constexpr int kKeypadEnterKey = 335;

// The list of the surface being drawn (set by the window layer), or null.
FrameInput* current();

// Whether this frame's events hold a press (not a repeat) of `key`: a press
// and its release between two frames leave no key state for the toolkit.
bool key_pressed(int key);
void set_current(FrameInput* input);

}  // namespace input
