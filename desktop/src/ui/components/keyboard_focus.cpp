#include "ui/components/keyboard_focus.h"

#include <algorithm>
#include <iterator>
#include <variant>
#include <vector>

#include "ui/input/frame_input.h"

namespace components {

namespace {

// A field asked for the keyboard, per toolkit context.
struct Asked {
    ImGuiContext* context = nullptr;
    ImGuiID field = 0;
    int frame = 0;
    ImVector<ImWchar> typed;         // characters that came before the field had the keyboard,
    std::vector<input::Event> keys;  // and the window's key events with them
    int held_since = -1;             // the frame they began to wait
};

// Keys wait for a field this many frames at most: one that never takes the
// keyboard must not keep them from the window.
constexpr int kHoldFrames = 12;

std::vector<Asked>& asked() {
    static std::vector<Asked> list;
    return list;
}

// Keeps this frame's characters and key presses, not yet taken by any
// field, for the field that asked for the keyboard.
void hold_keys(Asked& a, ImGuiContext* context) {
    if (context->ActiveId == a.field) return;
    ImVector<ImWchar>& queue = context->IO.InputQueueCharacters;
    for (ImWchar c : queue) a.typed.push_back(c);
    queue.resize(0);
    if (input::FrameInput* frame = input::current()) {
        auto& events = frame->events();
        for (auto e = events.begin(); e != events.end();) {
            if (std::holds_alternative<input::Dropped>(*e)) {
                ++e;
                continue;
            }
            a.keys.push_back(std::move(*e));
            e = events.erase(e);
        }
    }
}

Asked& ask_for(ImGuiID field) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto& list = asked();
    for (Asked& a : list)
        if (a.context == context) {
            a.field = field;
            a.frame = ImGui::GetFrameCount();
            return a;
        }
    list.push_back({context, field, ImGui::GetFrameCount(), {}, {}, -1});
    return list.back();
}

}  // namespace

void focus_field(ImGuiID field) {
    ImGui::SetKeyboardFocusHere();
    // What was typed in this frame, before the field asked, waits too.
    Asked& a = ask_for(field);
    if (a.held_since < 0) a.held_since = ImGui::GetFrameCount();
    hold_keys(a, ImGui::GetCurrentContext());
}

void keys_wait_for(ImGuiID field) {
    Asked& a = ask_for(field);
    if (a.held_since < 0) a.held_since = ImGui::GetFrameCount();
    hold_keys(a, ImGui::GetCurrentContext());
}

void after_new_frame() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto& list = asked();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Asked& a) { return a.context == context; });
    if (it == list.end()) return;
    // The keyboard lands over the next frames (the item first, then its
    // activation); the hover stays on through them.
    if (context->NavId == it->field) context->NavDisableMouseHover = false;
    // Characters typed meanwhile wait for the field, with the key presses
    // among them (Return sends what was typed): the toolkit drops the
    // characters of a frame with no field active, and those of the frame a
    // field starts in. Once it has the keyboard they come before this
    // frame's own.
    ImVector<ImWchar>& queue = context->IO.InputQueueCharacters;
    input::FrameInput* frame = input::current();
    const bool ready = context->ActiveId == it->field;
    const int now = ImGui::GetFrameCount();
    const bool expired = now > it->frame + 3;
    const bool held_enough = it->held_since >= 0 && now > it->held_since + kHoldFrames;
    if (!ready && !expired && !held_enough) {
        if (it->held_since < 0) it->held_since = now;
        hold_keys(*it, context);
        return;
    }
    if (!it->typed.empty()) {
        ImVector<ImWchar> all = it->typed;
        for (ImWchar c : queue) all.push_back(c);
        queue.swap(all);
        it->typed.resize(0);
    }
    if (!it->keys.empty() && frame != nullptr) {
        auto& events = frame->events();
        events.insert(events.begin(), std::make_move_iterator(it->keys.begin()),
                      std::make_move_iterator(it->keys.end()));
    }
    it->keys.clear();
    it->held_since = -1;
    if (expired) list.erase(it);
}

KeepPress::KeepPress(ImGuiID field) : field_(field) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId == 0 || g.ActiveId == field || g.ActiveIdSource != ImGuiInputSource_Mouse) return;
    held_ = g.ActiveId;
    window_ = g.ActiveIdWindow;
    source_ = g.ActiveIdSource;
    button_ = g.ActiveIdMouseButton;
}

bool KeepPress::give_back() const {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (held_ == 0 || g.ActiveId != field_ || button_ < 0 || !ImGui::IsMouseDown(button_)) return false;
    ImGui::SetActiveID(held_, window_);
    g.ActiveIdSource = source_;
    g.ActiveIdMouseButton = button_;
    return true;
}

}  // namespace components
