// Giving a text field the keyboard from the program (when a screen opens,
// after an example was chosen). The toolkit moves the keyboard in the frame
// after the request and then, as after a Tab, ignores where the pointer is
// until it moves; a press that came with the pointer in that frame had its
// release ignored, so the click was lost. And a field given the keyboard
// in a frame where the mouse holds a button took the button's press.
// Focus asked here leaves the pointer's hover alone, and a KeepPress around
// the field gives such a press back, the field trying again later.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace components {

// In place of ImGui::SetKeyboardFocusHere(), just before the field whose
// widget id is `field`.
void focus_field(ImGuiID field);
// For a field that will ask for the keyboard once it shows: what is typed
// meanwhile waits for it, as after focus_field.
void keys_wait_for(ImGuiID field);

// By whoever runs frames, right after ImGui::NewFrame().
void after_new_frame();

class KeepPress {
public:
    // Before the field is drawn: `field` is its widget id.
    explicit KeepPress(ImGuiID field);

    // Another item holds the mouse's press now: the field should not ask
    // for the keyboard in this frame.
    bool held_elsewhere() const { return held_ != 0; }
    // After the field: true when the field had taken another item's press
    // in this frame and the press went back to that item.
    bool give_back() const;

private:
    ImGuiID field_;
    ImGuiID held_ = 0;
    ImGuiWindow* window_ = nullptr;
    ImGuiInputSource source_ = ImGuiInputSource_None;
    int button_ = -1;
};

}  // namespace components
