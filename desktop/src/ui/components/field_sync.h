// Keeps a text field that has the keyboard in step with its text when the
// program changes the text (a sent reply's draft removed, dictated words
// appended). The toolkit's active field edits a copy of its own and would
// write that copy back over the change; so the field remembers the text it
// gave out last frame, and a different text at the next frame came from the
// program and replaces what the field holds.
//
// Escape is the window's key (it closes what is on top), never the field's:
// the toolkit's field would put back the text it held when it took the
// keyboard, bringing back a question sent since (the next Return sent it
// again) or dropping the words typed since. The field does not see it.
// A change from the program also ends the field's undo history, whose steps
// belong to the text it replaced.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>

#include <string>

namespace components {

class FieldSync {
public:
    // Before the field is drawn: `field` is its widget id, `text` the text
    // it is about to show.
    FieldSync(ImGuiID field, const std::string& text);

    // Whether the field is active and its text was changed from outside.
    bool pending() const { return pending_; }
    // From the field's callback (the field runs with
    // ImGuiInputTextFlags_CallbackAlways): puts the text into the field.
    void apply(ImGuiInputTextCallbackData* data);
    // After the field: remembers the text it gave out, and lets the
    // window see Escape again.
    void done(const std::string& text);

private:
    ImGuiID key_;
    std::string text_;
    bool pending_ = false;
    // Escape hidden from the field: the key's index and how long it and the
    // navigation's cancel were down.
    bool hidden_ = false;
    int escape_ = -1;
    float escape_held_ = -1, cancel_held_ = -1;
};

// What a synced field's callback works on: its text and its FieldSync.
struct SyncedText {
    std::string* text;
    FieldSync* sync;
};

// The callback of a field drawn with a FieldSync (user data: SyncedText):
// the program's change put into the field, the string grown with the text,
// and, for a field with ImGuiInputTextFlags_CallbackCharFilter, a line break
// let through only with Shift (a plain Enter is the send key).
int synced_text_callback(ImGuiInputTextCallbackData* data);

}  // namespace components
