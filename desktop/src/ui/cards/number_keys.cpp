/*
 * Finds and consumes number-key presses for question cards, and draws the button whose keyboard
 * focus lets them pick an option. number_key_pressed only reads the current frame's input events.
 * take_number_key then removes the press and its typed digit, both from those events and from the
 * toolkit's character queue, so it has to run before any text field drawn later in the frame reads
 * its input.
 */
#include "ui/cards/number_keys.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <variant>

#include "ui/a11y/recorder.h"
#include "ui/input/frame_input.h"

namespace question {

std::optional<NumberPress> number_key_pressed() {
    input::FrameInput* frame = input::current();
    if (frame == nullptr) return std::nullopt;
    const auto& events = frame->events();
    // Events are scanned in order, so if 3 and then 5 are pressed in one frame, the 3 is returned
    // and the 5 stays in the list.
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto* press = std::get_if<input::KeyPress>(&events[i]);
        if (press == nullptr || press->repeat || press->alt || press->ctrl || press->shift || press->super)
            continue;
        if (press->key < '1' || press->key > '9') continue;
        // The option is zero-based: the key 4 gives option 3.
        return NumberPress{i, press->key - '1', !press->ctrl};
    }
    return std::nullopt;
}

void take_number_key(const NumberPress& press) {
    input::FrameInput* frame = input::current();
    if (frame == nullptr) return;
    auto& events = frame->events();
    // An index past the end of the list removes nothing; the typed digits are still taken below.
    if (press.event < events.size()) events.erase(events.begin() + static_cast<std::ptrdiff_t>(press.event));
    if (!press.text_follows) return;
    const char32_t digit = U'1' + static_cast<char32_t>(press.option);
    // Every typed copy of the digit goes, not only the first one.
    std::erase_if(events, [&](const input::Event& e) {
        const auto* typed = std::get_if<input::Typed>(&e);
        return typed != nullptr && typed->ch == digit;
    });
    if (ImGui::GetCurrentContext() == nullptr) return;
    ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    // Walking backwards keeps the remaining indices valid while entries are erased.
    for (int i = queue.Size - 1; i >= 0; --i)
        if (queue[i] == static_cast<ImWchar>(digit)) queue.erase(queue.Data + i);
}

}  // namespace question

namespace ui::cards {

bool number_keys_hint(std::string_view id_salt) {
    ImGui::PushID(id_salt.data(), id_salt.data() + id_salt.size());
    const bool clicked = ImGui::SmallButton("Use number keys");
    a11y::record_item(a11y::Role::Button, "Use number keys");
    // The toolkit also puts its navigation id on the first item of a new
    // window; only a click, or the keyboard moving here, counts as focus.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetItemID();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID armed_key = ImGui::GetID("##armed");
    const bool on_it = g.NavId == id && id != 0;
    // The armed flag lasts across frames only while focus stays on the button: a click sets it,
    // and the first frame without focus stores false.
    bool armed = on_it && (clicked || storage->GetBool(armed_key, false));
    storage->SetBool(armed_key, armed);
    ImGui::PopID();
    // Without a click, focus counts only while the navigation highlight is showing, which is when
    // the keyboard moved focus here.
    return on_it && (armed || !g.NavDisableHighlight);
}

}  // namespace ui::cards
