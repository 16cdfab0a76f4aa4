/*
 * Draws the Ask input box and turns the user's gestures into actions pushed on ctx.actions; only
 * the Ask text (ctx.inputs.assistant) and the memo (ctx.ask) are edited in place. input_box is the
 * entry point: signed out it draws the prompt; signed in it gathers this frame's dropped files,
 * draws the framed thumbnails and composer, then paints the outline from the memo's hover flag and
 * the focus that composer stored in the memo earlier in the same frame. composer lays out the
 * field through input_text_edit, reads Enter and the paste shortcut from the focus that call
 * reports, and sets the buttons at the bottom of the field's height. reply_candidate,
 * reply_target, input_hint, can_send and local_paths read only the model or their arguments.
 */
#include "ui/assistant/input_box.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>

#include "model/ask/tasks.h"
#include "ui/a11y/recorder.h"
#include "ui/assistant/turn_view.h"
#include "ui/cards/account/account_card.h"
#include "ui/chat/composer.h"
#include "ui/components/buttons.h"
#include "ui/components/field_sync.h"
#include "ui/components/frame.h"
#include "ui/components/keyboard_focus.h"
#include "ui/components/popup_place.h"
#include "ui/components/scroll_area.h"
#include "ui/components/text.h"
#include "ui/input/frame_input.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"

namespace ui::assistant {

namespace {

using theme::Face;

constexpr theme::Rgba kGrey = theme::white(140);
// Point size of the question field's font; the hint is laid out at the same size, so its height
// matches the text it stands in for.
constexpr float kFieldSize = 15;
constexpr float kScrollLimit = 108;
// Three 22-point buttons with two 6-point gaps: 3 x 22 + 2 x 6 = 78. composer keeps 84 for them,
// one more 6-point gap for the SameLine before them.
constexpr float kButtonsWidth = 78;

// A square of the given side centred on a point; centre (100, 50) and side 16 give (92, 42) to
// (108, 58).
ImRect square_at(ImVec2 centre, float side) {
    return ImRect(centre.x - side / 2, centre.y - side / 2, centre.x + side / 2, centre.y + side / 2);
}

void signed_out(ScreenContext& ctx) {
    ImGui::BeginGroup();
    components::ItemSpacing column(8);
    components::label_str("Sign in to ask Pyrvane", 13, Face::Semibold, theme::white(255));
    components::label_str("Ask anything about your agents, or tell Pyrvane what to do.", 11.5f, Face::Regular,
                          kGrey);
    account::show_card(ctx, false);
    ImGui::EndGroup();
}

// Collects the paths of every Dropped event of this frame, keeping only local ones (local_paths),
// and pushes one AttachFiles action for all of them; with no frame input or no local path nothing
// is pushed.
void dropped_files(ScreenContext& ctx) {
    input::FrameInput* frame = input::current();
    if (frame == nullptr) return;
    std::vector<std::filesystem::path> paths;
    for (const input::Event& event : frame->events())
        if (const auto* drop = std::get_if<input::Dropped>(&event))
            for (std::string& path : local_paths(drop->paths)) paths.emplace_back(std::move(path));
    if (!paths.empty()) ctx.actions.push_back(app::Action::AttachFiles{std::move(paths)});
}

// Without the memo (which holds the thumbnail cache) or an image sink nothing is drawn, even when
// attachments exist. Each 46-point thumbnail gets a 16-point remove button centred 3 points in
// from its top-right corner.
void attachment_thumbnails(ScreenContext& ctx) {
    const auto& paths = ctx.model.assistant.attachments;
    if (ctx.ask == nullptr || ctx.images.sink == nullptr) return;
    ImGui::BeginGroup();
    components::ItemSpacing row(6);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const components::Response thumb =
            components::thumbnail(ctx.ask->thumbnails, *ctx.images.sink, paths[i], 46);
        // Lets the remove button, added over the thumbnail, take the hover and click instead of
        // the thumbnail.
        ImGui::SetItemAllowOverlap();
        // The cursor after the thumbnail, put back at the end of the loop so the overlaid button
        // does not move the next thumbnail.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        const ImRect button = square_at(ImVec2(thumb.rect.Max.x - 3, thumb.rect.Min.y + 3), 16);
        // The id comes from the path, so removing one picture does not change the ids of the
        // others.
        const ImGuiID id = components::make_id("remove-image" + paths[i]);
        ImGui::ItemAdd(button, id);
        bool hovered = false, held = false;
        const bool clicked = ImGui::ButtonBehavior(button, id, &hovered, &held);
        paint::Painter painter = paint::Painter::current();
        paint::CircleShape circle;
        circle.center = button.GetCenter();
        circle.radius = 8;
        circle.fill = theme::black(191);
        painter.add(circle);
        ImRect icon = button;
        icon.Expand(-4.5f);
        theme::paint_icon(painter, icon, theme::IconKind::Close, theme::white(255));
        if (hovered) components::tooltip("Remove this image");
        a11y::record_item(a11y::Role::Button, "Remove this image");
        if (clicked) ctx.actions.push_back(app::Action::RemoveImage{paths[i]});
        ImGui::SetCursorScreenPos(after);
    }
    ImGui::EndGroup();
}

// Returns true only for a click while enabled; a disabled button gets a dim fill instead of the
// accent.
bool send_button(bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const components::Response r =
        components::allocate(components::make_id("assistant-send"), ImVec2(22, 22));
    paint::Painter painter = paint::Painter::current();
    paint::CircleShape circle;
    circle.center = r.rect.GetCenter();
    circle.radius = 11;
    circle.fill = enabled ? theme::kAccent : theme::Rgba{87, 64, 24, 89};
    painter.add(circle);
    ImRect icon = r.rect;
    icon.Expand(-5.5f);
    theme::paint_icon(painter, icon, theme::IconKind::ArrowUp, theme::black(217));
    // The hover text names the key; the accessible label is the action.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) components::tooltip("Ask (Return)");
    a11y::record_item(a11y::Role::Button, "Ask");
    ImGui::EndDisabled();
    return enabled && r.clicked;
}

// The field's text, and whether the cursor goes to its end (the field takes
// the focus with the cursor after the text).
struct FieldText {
    components::SyncedText synced;
    bool to_end = false;
};

// The toolkit hands back the FieldText; the shared sync callback expects its SyncedText, so
// UserData is swapped for the call and restored after. On the per-frame event the cursor and
// selection move to the end once, and to_end is cleared so later frames do not pin the cursor
// there.
int field_callback(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<FieldText*>(data->UserData);
    data->UserData = &field->synced;
    const int result = components::synced_text_callback(data);
    data->UserData = field;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && field->to_end) {
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        field->to_end = false;
    }
    return result;
}

// The field in its scroll area; true when it has the keyboard.
bool input_text_edit(ScreenContext& ctx, float width, const std::string& hint) {
    std::string& text = ctx.inputs.assistant;
    const theme::FontRef font = theme::font(Face::Regular, kFieldSize);
    const float row = font.row_height();
    text::Options options;
    // At least 1 so an empty region still gives the layout a positive wrap width.
    options.wrap_width = std::max(width, 1.0f);
    const float text_height =
        text::layout({text::Span{text.empty() ? hint : text, Face::Regular, kFieldSize, kGrey}}, options)
            .size.y;
    // At least two rows tall, else the wrapped text (or the hint when empty) plus half a row; with
    // a 20-point row and 60 points of text the field is 70 tall.
    const float height = std::max(2 * row, text_height + row / 2);
    bool focused = false;
    components::ScrollArea area("assistant-input-scroll", kScrollLimit);
    if (font.font != nullptr) ImGui::PushFont(font.font);
    ImGui::SetWindowFontScale(font.scale);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    const ImGuiID field_id = ImGui::GetID("##assistant-input");
    // The focus: when first drawn, after an example was chosen, and whenever
    // the application advances the counter. A request the field could not
    // take (drawn outside the area, or while a button is pressed) is made
    // again on the next frame.
    AskMemory* memo = ctx.ask;
    const components::KeepPress press(field_id);
    // Asked when the field never took the focus or when compose_focus moved on since it last did
    // (seen 3, now 4: asked again), and not while a press that started elsewhere is held.
    const bool take_focus = memo != nullptr && !press.held_elsewhere() &&
                            (!memo->focus_asked || memo->focus_seen != ctx.model.compose_focus);
    if (take_focus) components::focus_field(field_id);
    // The string's own storage is the edit buffer; capacity() + 1 counts the terminator the string
    // keeps. Reserving one more than the size leaves room for one typed character before the
    // resize callback has to grow it.
    text.reserve(text.size() + 1);
    components::FieldSync sync(field_id, text);
    // to_end follows take_focus, so a requested focus puts the cursor after the text.
    FieldText data{{&text, &sync}, take_focus};
    // A line break comes only from Shift+Enter; a plain Enter sends.
    ImGui::InputTextMultiline("##assistant-input", text.data(), text.capacity() + 1, ImVec2(width, height),
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackCharFilter |
                                  ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_NoHorizontalScroll,
                              field_callback, &data);
    sync.done(text);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // A press given back to its owner means the field does not count as holding the keyboard this
    // frame.
    focused = !press.give_back() && ImGui::GetActiveID() == field_id;
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The field itself draws no hint, so it is painted at the field's top-left while the text is
    // empty.
    if (text.empty())
        text::paint(ImGui::GetWindowDrawList(), rect.Min,
                    text::layout({text::Span{hint, Face::Regular, kFieldSize, kGrey}}, options));
    a11y::record_item(a11y::Role::TextInput, hint);
    // The memo records the request only once the focus was really taken, so a refused request is
    // tried again next frame.
    if (take_focus && focused) {
        memo->focus_asked = true;
        memo->focus_seen = ctx.model.compose_focus;
    }
    ImGui::SetWindowFontScale(1);
    if (font.font != nullptr) ImGui::PopFont();
    return focused;
}

// Ctrl+V held while the field has the keyboard: one picture per press,
// unless the clipboard holds text (the field pastes that itself).
void paste(ScreenContext& ctx, bool focused) {
    // The latch lives in the memo, so without it nothing is pasted.
    if (ctx.ask == nullptr) return;
    const ImGuiIO& io = ImGui::GetIO();
    const bool held =
        focused && !io.AppFocusLost && io.KeyCtrl && ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_V));
    // Releasing Ctrl or V, losing the app focus or the field's keyboard clears the latch, which
    // re-arms it for the next press.
    if (!held) {
        ctx.ask->paste_latch = false;
        return;
    }
    if (ctx.ask->paste_latch) return;
    const char* clip = ImGui::GetClipboardText();
    // Only an empty or missing clipboard text asks for a picture; the latch is set either way, so
    // holding the keys never repeats the action.
    if (clip == nullptr || *clip == '\0') ctx.actions.push_back(app::Action::PastePicture{});
    ctx.ask->paste_latch = true;
}

void composer(ScreenContext& ctx) {
    const model::Model& m = ctx.model;
    const model::Agent* target = reply_target(m);
    ImGui::BeginGroup();
    components::ItemSpacing row(6);
    // Show me appears only when the preference is on and there is no agent to reply to; it starts
    // with the current text.
    if (m.prefs.show_me && target == nullptr) {
        if (components::show_me_button("Show me").clicked)
            ctx.actions.push_back(app::Action::StartShowMe{ctx.inputs.assistant});
        ImGui::SameLine();
    }
    const std::string hint = input_hint(m);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The field width leaves 84 points for the buttons (kButtonsWidth plus one gap), never below
    // 1.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 84, 1.0f);
    bool focused = false;
    float area_height = 0;
    ImGui::BeginGroup();
    {
        ImGui::PushID("assistant-input");
        const float before = ImGui::GetCursorScreenPos().y;
        {
            // The area is as wide as the field.
            ImGuiWindow* window = ImGui::GetCurrentWindow();
            // The scroll area sizes itself from the window's work and content rectangles, so both
            // are narrowed to the field's right edge for the call and restored after it, before
            // the buttons are placed on the same line.
            const float work = window->WorkRect.Max.x, content = window->ContentRegionRect.Max.x;
            window->WorkRect.Max.x = window->ContentRegionRect.Max.x = ImGui::GetCursorScreenPos().x + width;
            focused = input_text_edit(ctx, width, hint);
            window->WorkRect.Max.x = work;
            window->ContentRegionRect.Max.x = content;
        }
        // From the cursor before the area to the bottom of the last item drawn in it; the buttons
        // and the reserved height both use this.
        area_height = ImGui::GetItemRectMax().y - before;
        ImGui::PopID();
    }
    ImGui::EndGroup();
    // Enter is only read while the field has the keyboard.
    const bool enter = focused && chat::take_plain_enter();
    paste(ctx, focused);
    // Stored for input_box, which paints the outline after composer returns.
    if (ctx.ask != nullptr) ctx.ask->input_focused = focused;

    // The buttons, at the bottom of an area as tall as the field's.
    ImGui::SameLine();
    const ImVec2 buttons_at = ImGui::GetCursorScreenPos();
    // Puts the 22-point buttons at the bottom of the field area: an area 60 tall places them 38
    // below the top; a shorter area than 22 clamps to the top.
    ImGui::SetCursorScreenPos(ImVec2(buttons_at.x, top.y + std::max(area_height - 22, 0.0f)));
    ImGui::BeginGroup();
    {
        const components::Response images =
            components::icon_button("assistant-images", theme::IconKind::Paperclip, 22, kGrey, false);
        if (images.hovered) components::tooltip("Add images (you can also paste or drop them here)");
        if (images.clicked) ctx.actions.push_back(app::Action::PickImages{});
        ImGui::SameLine();
        const components::Response mic = components::icon_button(
            "assistant-mic", m.dictating ? theme::IconKind::MicFill : theme::IconKind::Mic, 22,
            m.dictating ? theme::kError : kGrey, false);
        if (mic.hovered) components::tooltip(m.dictating ? "Stop listening" : "Speak");
        if (mic.clicked)
            ctx.actions.push_back(app::Action::Dictate{{dictation::DictationTarget::Kind::Assistant, {}}});
        ImGui::SameLine();
        const bool enabled = can_send(m, ctx.inputs.assistant);
        // Enter sends only when sending is enabled, like the button.
        if (send_button(enabled) || (enabled && enter)) ctx.actions.push_back(app::Action::AskAssistant{});
    }
    ImGui::EndGroup();
    // Back to the top, past the buttons, with a dummy as tall as the field (at least 22) so the
    // outer group spans the field's height.
    ImGui::SetCursorScreenPos(ImVec2(buttons_at.x + kButtonsWidth, top.y));
    ImGui::Dummy(ImVec2(0, std::max(area_height, 22.0f)));
    ImGui::EndGroup();
}

// The caption names the choice not in effect: with ask_pyrvane_instead set it offers replying to
// the candidate, else asking Pyrvane; a click pushes the toggle.
void reply_target_line(ScreenContext& ctx, const model::Agent& candidate) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
    const bool instead = ctx.model.assistant.ask_pyrvane_instead;
    const std::string caption =
        instead ? "Reply to @" + candidate.handle + " instead" : "Ask Pyrvane instead";
    if (components::icon_text_button(caption, instead ? theme::IconKind::Reply : theme::IconKind::Sparkles)
            .clicked)
        ctx.actions.push_back(app::Action::ToggleAskInstead{});
}

}  // namespace

const model::Agent* reply_candidate(const model::Model& model) {
    return model::reply_candidate(model.assistant.turns, model.agents);
}

const model::Agent* reply_target(const model::Model& model) {
    // Null when the user chose to ask Pyrvane, even when a candidate exists.
    return model.assistant.ask_pyrvane_instead ? nullptr : reply_candidate(model);
}

std::string input_hint(const model::Model& model) {
    // The first matching case wins: dictation, then a reply target, then a thread with turns, then
    // a first question.
    if (model.dictating) return "Listening…";
    if (const model::Agent* target = reply_target(model)) return "Reply to @" + target->handle + "…";
    if (!model.assistant.turns.empty()) return "Ask a follow-up";
    return "Ask Pyrvane, or tell it what to do";
}

bool can_send(const model::Model& model, std::string_view text) {
    // An empty text counts as blank, as does one of only white space.
    const bool blank = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    // Blank text can still be sent with attachments: "  " with one picture passes.
    const bool something = !blank || !model.assistant.attachments.empty();
    // While an answer is pending only a reply to an agent can be sent.
    return something && (reply_target(model) != nullptr || !model.assistant.asking);
}

std::vector<std::string> local_paths(const std::vector<std::string>& dropped) {
    std::vector<std::string> out;
    for (const std::string& item : dropped)
        if (!item.empty() && item.front() == '/') out.push_back(item);
    return out;
}

void input_box(ScreenContext& ctx) {
    if (!ctx.model.account.signed_in) {
        signed_out(ctx);
        return;
    }
    const model::AssistantModel& assistant = ctx.model.assistant;
    dropped_files(ctx);
    // Read before the frame is drawn; the window layer or scenes set it.
    const bool hovering = ctx.ask != nullptr && ctx.ask->files_hovering;
    ImGui::BeginGroup();
    ImRect box;
    {
        components::Frame frame(components::FrameStyle{{13, 7, 10, 10}, theme::black(77), std::nullopt, 12});
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0));
        if (!assistant.attachments.empty()) {
            attachment_thumbnails(ctx);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8);
        }
        composer(ctx);
        ImGui::EndGroup();
        box = frame.end();
    }
    // The outline: amber and 2 points wide while files are held over the
    // window, else by the field's focus.
    const bool focused = ctx.ask != nullptr && ctx.ask->input_focused;
    paint::RectShape outline;
    outline.rect = box;
    outline.corner = 12;
    if (hovering) {
        // Each stroke is inset by half its width so it stays inside the box: 2-point inset 1,
        // 1-point inset 0.5.
        ImRect inner = box;
        inner.Expand(-1);
        outline.rect = inner;
        outline.stroke = {2.0f, theme::kAccent};
    } else {
        ImRect inner = box;
        inner.Expand(-0.5f);
        outline.rect = inner;
        outline.stroke = {1.0f, focused ? theme::Rgba{125, 92, 35, 128} : theme::Rgba{36, 36, 36, 36}};
    }
    paint::Painter::current().add(outline);
    // The attachment problem shows under the frame in the accent colour.
    if (assistant.attach_problem) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
        components::label(*assistant.attach_problem, 11, Face::Regular, theme::kAccent);
    }
    // The toggle line appears whenever there is a candidate, whichever way the choice stands.
    if (const model::Agent* candidate = reply_candidate(ctx.model)) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
        reply_target_line(ctx, *candidate);
    }
    ImGui::EndGroup();
}

}  // namespace ui::assistant
