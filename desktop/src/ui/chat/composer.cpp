/*
 * Draws the reply composer under a chat: a multi-line field bound to the draft, a dictation button
 * and a round send button, placed side by side by dictation_composer. Each frame the draft is
 * copied into a local buffer that the toolkit edits in place through FieldSync, and it is written
 * back only if it changed. While the field is focused, a plain Enter is taken out of the frame's
 * input events and counts as send. ctx.ui.composer_focus records which agent and compose request
 * already got focus, so the field grabs focus once per request.
 */
#include "ui/chat/composer.h"

#include <algorithm>

#include "ui/a11y/recorder.h"
#include "ui/components/field_sync.h"
#include "ui/components/keyboard_focus.h"
#include "ui/components/popup_place.h"
#include "ui/components/text.h"
#include "ui/input/frame_input.h"
#include "ui/paint/shapes.h"
#include "ui/theme/icons.h"

namespace ui::chat {

namespace {

constexpr int kEnterKey = 257;        // the window system's Enter
constexpr int kKeypadEnterKey = 335;  // and the keypad's
constexpr theme::Rgba kSecondary = theme::white(140);

ImRect square_at(ImVec2 centre, float side) {
    return ImRect(centre.x - side / 2, centre.y - side / 2, centre.x + side / 2, centre.y + side / 2);
}

bool microphone(ScreenContext& ctx, const model::Agent& agent) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(12, 22));
    const ImRect cell(at, ImVec2(at.x + 12, at.y + 22));
    // The click area extends 2 points past the 12x22 cell on each side.
    const ImRect area(cell.Min.x - 2, cell.Min.y - 2, cell.Max.x + 2, cell.Max.y + 2);
    const ImGuiID id = components::make_id("composer-mic/" + agent.id);
    bool held = false, hovered = false;
    ImGui::ItemAdd(area, id);
    const bool clicked = ImGui::ButtonBehavior(area, id, &hovered, &held);
    paint::Painter painter(ImGui::GetWindowDrawList());
    const std::string_view tip = ctx.model.dictating ? "Stop dictation" : "Dictate";
    theme::paint_icon(painter, square_at(cell.GetCenter(), 12),
                      ctx.model.dictating ? theme::IconKind::Waveform : theme::IconKind::Mic,
                      ctx.model.dictating ? theme::kError : kSecondary);
    if (hovered) components::tooltip(tip);
    a11y::record_item(a11y::Role::Button, tip);
    return clicked;
}

bool send_button(const model::Model& model, bool can_send) {
    ImGui::BeginDisabled(!can_send);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const components::Response r = components::allocate(components::make_id("composer-send"), ImVec2(18, 22));
    const ImVec2 centre(at.x + 9, at.y + 11);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddCircleFilled(centre, 9, theme::to_imgui(can_send ? theme::kAccent : kSecondary));
    paint::Painter painter(list);
    theme::paint_icon(painter, square_at(centre, 10),
                      model.sending ? theme::IconKind::Hourglass : theme::IconKind::ArrowUp,
                      theme::black(217));
    const std::string_view tip = model.sending ? "Sending…" : "Send";
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) components::tooltip(tip);
    a11y::record_item(a11y::Role::Button, "Send");
    ImGui::EndDisabled();
    // Even if the press registers, a click counts only when sending is allowed.
    return can_send && r.clicked;
}

}  // namespace

bool sendable(const model::Model& model, const model::Drafts& drafts, const model::Agent& agent) {
    // Sending needs a non-empty draft, no send already in flight, and a draft addressed to this
    // agent; a draft for another recipient stays unsent here.
    return !drafts.text().empty() && !model.sending && drafts.recipient == agent.id;
}

bool take_plain_enter() {
    input::FrameInput* frame = input::current();
    if (!frame) return false;
    // Removes every unmodified Enter or keypad Enter press from this frame's events, so the field
    // never inserts it as a newline. A changed event count means at least one was removed. With no
    // current frame input, it returns false.
    const auto before = frame->events().size();
    std::erase_if(frame->events(), [](const input::Event& event) {
        const auto* press = std::get_if<input::KeyPress>(&event);
        return press && (press->key == kEnterKey || press->key == kKeypadEnterKey) && !press->alt &&
               !press->ctrl && !press->shift && !press->super;
    });
    return frame->events().size() != before;
}

components::Response composer(model::Drafts& drafts, const model::Agent& agent, float width,
                              bool take_focus) {
    std::string buffer(drafts.text());
    const std::string id = "composer/" + agent.id;
    buffer.reserve(buffer.size() + 1);  // room for the terminating zero the toolkit writes
    const float row = ImGui::GetTextLineHeight();
    const int lines = 1 + static_cast<int>(std::count(buffer.begin(), buffer.end(), '\n'));
    // Grows with its lines up to 80 points, then scrolls inside.
    const ImVec2 size(width, std::min(lines * row + 4, 80.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 2));
    const std::string label = "##" + id;
    const ImGuiID field_id = ImGui::GetID(label.c_str());
    // Asked once the field shows (while the panel still grows to the chat's
    // height it lies outside), again each frame until it has the keyboard;
    // a press held on another item stays that item's.
    const components::KeepPress press(field_id);
    // Focus is requested only when the caller asks for it, the field is not already active and no
    // press is held on another item. A field still outside the visible area waits for keys instead
    // of taking focus now.
    if (take_focus && ImGui::GetActiveID() != field_id && !press.held_elsewhere()) {
        if (ImGui::IsRectVisible(size)) {
            components::focus_field(field_id);
        } else {
            components::keys_wait_for(field_id);
        }
    }
    components::FieldSync sync(field_id, buffer);
    components::SyncedText data{&buffer, &sync};
    // A line break comes only from Shift+Enter; a plain Enter is the send key.
    ImGui::InputTextMultiline(label.c_str(), buffer.data(), buffer.capacity() + 1, size,
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackCharFilter |
                                  ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_NoHorizontalScroll,
                              components::synced_text_callback, &data);
    sync.done(buffer);
    ImGui::PopStyleVar();
    components::Response r;
    r.id = field_id;  // the multi-line field's item is its own child's, not the text's
    r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // A press handed back to another item makes the field report itself as not focused this frame.
    r.focused = !press.give_back() && ImGui::GetActiveID() == field_id;
    r.hovered = ImGui::IsItemHovered();
    const std::string hint = "Message @" + agent.handle;
    // The hint is painted only over an empty, unfocused field.
    if (buffer.empty() && !r.focused) {
        text::paint(ImGui::GetWindowDrawList(), ImVec2(r.rect.Min.x + 4, r.rect.Min.y + 2),
                    text::layout_line(hint, theme::Face::Regular, 13, kSecondary));
    }
    a11y::record_item(a11y::Role::TextInput, hint);
    if (buffer != drafts.text()) {
        // The draft keeps its recipient, or an empty one when none is set.
        drafts.set(drafts.recipient.value_or(""), buffer);
        r.changed = true;
    }
    return r;
}

// 46 points is the microphone (12) and send button (18) plus two 8-point gaps; the field keeps at
// least 50.
float composer_width(float available) { return std::max(available - 46, 50.0f); }

void dictation_composer(ScreenContext& ctx, const model::Agent& agent) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    const float width = composer_width(ImGui::GetContentRegionAvail().x);
    model::Drafts& drafts = ctx.inputs.drafts;
    // Focus is wanted until the stored pair matches this agent and the model's current compose
    // request. The pair is stored only once the field is actually focused.
    const bool take_focus = !ctx.ui.composer_focus || ctx.ui.composer_focus->first != agent.id ||
                            ctx.ui.composer_focus->second != ctx.model.compose_focus;
    bool enter = false;
    ImGui::BeginGroup();
    {
        const components::Response field = composer(drafts, agent, width, take_focus);
        if (take_focus && field.focused) ctx.ui.composer_focus.emplace(agent.id, ctx.model.compose_focus);
        if (field.focused) enter = take_plain_enter();
    }
    ImGui::EndGroup();
    ImGui::SameLine();
    if (microphone(ctx, agent))
        ctx.actions.push_back(app::Action::Dictate{
            dictation::DictationTarget{dictation::DictationTarget::Kind::Reply, agent.id}});
    ImGui::SameLine();
    const bool can_send = sendable(ctx.model, drafts, agent);
    const bool clicked = send_button(ctx.model, can_send);
    // Both Enter and a click send only when sendable holds, so an Enter on an empty draft is
    // consumed without sending.
    if (can_send && (enter || clicked)) ctx.actions.push_back(app::Action::SendReply{agent.id});
    ImGui::PopStyleVar();
}

}  // namespace ui::chat
