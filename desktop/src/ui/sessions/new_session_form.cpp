/*
 * Draws the New Session view with ImGui each frame: a header, a scrolling body with the prompt,
 * agent, model, folder and context sections, and a footer with the error line, Start and the menu
 * for where the session opens. It reads the form inputs and the model through ScreenContext, edits
 * the prompt text in place, and reports other changes as actions appended to ctx.actions. Enter
 * presses are shared through the frame's input: the prompt takes Shift+Enter while it is active,
 * and the footer, drawn after the body, takes every plain Enter still left as a press of Start.
 * The Start button's state and the launch both come from launch_rules, so what the button shows
 * matches what is sent.
 */
#include "ui/sessions/new_session_form.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/a11y/recorder.h"
#include "ui/components/buttons.h"
#include "ui/components/field_sync.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/scroll_area.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/sessions/launch_rules.h"
#include "ui/sessions/pickers.h"
#include "ui/text/layout.h"

namespace sessions {

namespace {

using components::Frame;
using components::ItemSpacing;
using components::Margins;

// Only ASCII letters change; all other bytes, including multi-byte UTF-8, pass through, so no
// character is broken.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Carries the Shift+Enter count into the callback, which counts it down as it inserts.
struct PromptEdit {
    int newlines = 0;  // line breaks to insert at the cursor
};

// Handed to ImGui as user data; it points at locals of prompt_field and is used only during the
// InputTextMultiline call.
struct PromptData {
    std::string* text;
    PromptEdit* edit;
    components::FieldSync* sync;
};

int insert_newlines(ImGuiInputTextCallbackData* data) {
    auto* prompt = static_cast<PromptData*>(data->UserData);
    // On a resize request the string takes the new length and the buffer pointer is reset, because
    // the resize may move the storage.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        prompt->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = prompt->text->data();
        return 0;
    }
    prompt->sync->apply(data);
    // Inserting here puts the line breaks at the cursor; the counter reaches zero, so the loop
    // after the editor adds none.
    for (; prompt->edit->newlines > 0; --prompt->edit->newlines) data->InsertChars(data->CursorPos, "\n");
    return 0;
}

// The prompt editor: Shift+Enter adds a line at the cursor; a plain Enter is
// left in the frame's input for the footer.
void prompt_field(ui::ScreenContext& ctx, bool task) {
    std::string& prompt = ctx.inputs.new_session.prompt;
    const std::string hint = task ? "What should it do in " + ctx.model.new_session.task_app->name + "?"
                                  : std::string("What should it work on? (optional)");
    const ImGuiID id = ImGui::GetID("##session-prompt");
    PromptEdit edit;
    // Shift+Enter is taken only while this editor is active, so otherwise the presses stay in the
    // frame's input.
    if (ImGui::GetActiveID() == id) edit.newlines = take_enter_presses(true);
    components::FieldSync sync(id, prompt);
    PromptData data{&prompt, &edit, &sync};
    // The string's data holds capacity + 1 bytes with the terminator, which is the buffer size
    // given to ImGui; growing beyond it goes through the resize callback.
    prompt.reserve(prompt.size() + 1 + static_cast<std::size_t>(edit.newlines));
    // The editor grows with the text, with at least three rows: a prompt with 4 line breaks gets 5
    // rows.
    const float rows = std::max(3.0f, static_cast<float>(std::count(prompt.begin(), prompt.end(), '\n') + 1));
    const ImVec2 size(ImGui::GetContentRegionAvail().x, rows * ImGui::GetTextLineHeight() + 8);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The surrounding Frame draws the background, so the editor's own fill is made transparent.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    // CallbackAlways runs insert_newlines on every frame the editor is active, which is where the
    // pending line breaks go in.
    ImGui::InputTextMultiline("##session-prompt", prompt.data(), prompt.capacity() + 1, size,
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways |
                                  ImGuiInputTextFlags_CtrlEnterForNewLine,
                              insert_newlines, &data);
    ImGui::PopStyleColor();
    sync.done(prompt);
    // Presses taken while the editor was not running its callback still count.
    for (; edit.newlines > 0; --edit.newlines) prompt += '\n';
    // ImGui shows no hint here, so it is painted over the empty editor at the text's inset.
    if (prompt.empty()) {
        const text::Layout lay = text::layout_line(hint, theme::Face::Regular, 13, theme::kSecondaryText);
        text::paint(ImGui::GetWindowDrawList(), ImVec2(at.x + 4, at.y + 3), lay);
    }
    a11y::record_item(a11y::Role::TextInput, hint);
}

// The group makes the title and body one item for the layout that follows.
void section(std::string_view title, const std::function<void()>& body) {
    ItemSpacing spacing(6);
    ImGui::BeginGroup();
    components::label_str(title, 11, theme::Face::Medium, theme::kSecondaryText);
    body();
    ImGui::EndGroup();
}

void form_body(ui::ScreenContext& ctx, const std::optional<std::string>& kind, bool task) {
    ItemSpacing spacing(12);
    {
        Frame prompt_frame(
            components::FrameStyle{Margins{11, 11, 8, 8}, theme::white(18), theme::kHairline, 10});
        // The prompt scrolls within its own area of 96 points, so a long prompt does not push the
        // other sections down.
        components::ScrollArea area("session-prompt-scroll", 96);
        prompt_field(ctx, task);
    }
    section("Choose your agent", [&] { agent_list(ctx, kind); });
    // The model section appears only when a kind is known, since the models are listed per kind.
    if (kind) section("Model", [&] { model_row(ctx, *kind); });
    section("Folder it works in", [&] { folder_picker(ctx); });
    section("Context", [&] { screenshot_option(ctx); });
}

void launch_error_row(ui::ScreenContext& ctx) {
    // The error from the last Start press takes priority over the model's launch error.
    const std::optional<std::string>& text =
        ctx.ui.session_error ? ctx.ui.session_error : ctx.model.new_session.launch_error;
    if (!text) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint::Painter painter(ImGui::GetWindowDrawList());
    const float mid = at.y + 8;
    theme::paint_icon(painter, ImRect(ImVec2(at.x, mid - 6), ImVec2(at.x + 12, mid + 6)),
                      theme::IconKind::Warning, theme::kError);
    // The icon is painted directly, so a 12-point dummy reserves its place before the text is put
    // beside it.
    ImGui::Dummy(ImVec2(12, 12));
    ImGui::SameLine(0, 6);
    components::label_ref(*text, 11.5f, theme::Face::Regular, theme::kError);
}

components::Response start_button(const StartState& state) {
    // The disabled block keeps the button from being clicked; the tooltip is checked after it with
    // AllowWhenDisabled so the reason still shows on hover.
    if (!state.enabled) ImGui::BeginDisabled();
    components::Response r = components::allocate(components::make_id("start-session"),
                                                  ImVec2(ImGui::GetContentRegionAvail().x, 34));
    ImDrawList* l = ImGui::GetWindowDrawList();
    paint::draw(l, paint::RectShape{
                       r.rect, 10, state.enabled ? theme::kAccent : theme::at_alpha(theme::kAccent, 89), {}});
    const text::Layout lay = text::layout_line(state.label, theme::Face::Semibold, 13, theme::kOnAccentText);
    const ImVec2 c = r.rect.GetCenter();
    text::paint(l, ImVec2(c.x - lay.size.x / 2, c.y - lay.size.y / 2), lay);
    if (r.focused) {
        ImRect inner = r.rect;
        // The focus ring sits 2 points inside the button's edge.
        inner.Expand(-2);
        paint::draw(l, paint::RectShape{inner, 8, {}, paint::Stroke{1, theme::white(255)}});
    }
    a11y::record_item(a11y::Role::Button, state.label);
    if (!state.enabled) ImGui::EndDisabled();
    if (state.hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        components::tooltip(*state.hover);
    return r;
}

void run_in_menu(ui::ScreenContext& ctx) {
    const bool terminal = ctx.inputs.new_session.open_in_terminal;
    // Without in-app running there is only a note and no menu; build_launch also turns background
    // off in that case.
    if (!ctx.model.new_session.in_pyrvane_available) {
        components::label_str("Opens in a new terminal window. Install tmux to keep agents in Pyrvane.", 11,
                              theme::Face::Regular, theme::kSecondaryText);
        return;
    }
    const std::string_view text = terminal ? "Opens in a new terminal window" : "Opens in Pyrvane";
    const text::Layout lay = text::layout_line(text, theme::Face::Regular, 11, theme::kSecondaryText);
    // 14 extra points leave room for the chevron at the right edge; the row is at least 16 tall.
    const components::Response r = chevron_label(ImVec2(lay.size.x + 14, std::max(lay.size.y, 16.0f)), text);
    if (r.hovered)
        components::tooltip(
            "Where the agent opens. In Pyrvane, it runs in the background and its chat opens here; click "
            "Open to "
            "see its terminal.");
    if (r.clicked) ImGui::OpenPopup("run-in-menu");
    components::keep_popup_inside("run-in-menu");
    if (components::ListStyle list_style; ImGui::BeginPopup("run-in-menu")) {
        // Marks the current choice with a check; picking an entry appends SetOpenInTerminal
        // instead of editing the input.
        const auto entry = [&](bool current, std::string_view name, bool value) {
            const std::string caption = (current ? "✓  " : "    ") + std::string(name);
            if (components::text_button(caption, 12, theme::Face::Regular, theme::white(255)).clicked) {
                ctx.actions.emplace_back(app::actions::SetOpenInTerminal{value});
                ImGui::CloseCurrentPopup();
            }
        };
        entry(!terminal, "In Pyrvane", false);
        entry(terminal, "In a new terminal window", true);
        ImGui::EndPopup();
    }
}

void form_footer(ui::ScreenContext& ctx) {
    ItemSpacing spacing(8);
    const auto& form = ctx.inputs.new_session;
    const auto& m = ctx.model.new_session;
    launch_error_row(ctx);
    const StartState state = start_state(form, m, ctx.model.prefs, ctx.env.home);
    const components::Response r = start_button(state);
    // Every plain Enter still in the frame is the footer's, whether or not Start is enabled.
    const bool enter = take_enter_presses(false) > 0;
    // A disabled Start has already taken the Enter above, so the press is dropped and does not
    // reach anything else.
    if (state.enabled && (r.clicked || enter)) {
        // The old error is cleared before each attempt, so only the outcome of this press is
        // shown.
        ctx.ui.session_error.reset();
        StartOutcome out = press_start(form, m, ctx.model.prefs, ctx.env.home);
        if (out.error)
            ctx.ui.session_error = std::move(out.error);
        else if (out.launch)
            ctx.actions.emplace_back(app::actions::LaunchSession{std::move(*out.launch)});
    }
    run_in_menu(ctx);
}

}  // namespace

components::Response chevron_label(ImVec2 size, std::string_view text) {
    // Salted, so that an empty text still gives the label an id of its own.
    ImGui::PushID("chevron-label");
    const ImGuiID id = components::make_id(text);
    ImGui::PopID();
    components::Response r = components::allocate(id, size);
    // The text and the chevron turn white together on hover.
    const theme::Rgba c = r.hovered ? theme::white(255) : theme::kSecondaryText;
    ImDrawList* l = ImGui::GetWindowDrawList();
    const float mid = r.rect.GetCenter().y;
    if (!text.empty()) {
        const text::Layout lay = text::layout_line(text, theme::Face::Regular, 11, c);
        text::paint(l, ImVec2(r.rect.Min.x, mid - lay.size.y / 2), lay);
    }
    paint::Painter painter(l);
    theme::paint_icon(painter, ImRect(ImVec2(r.rect.Max.x - 8, mid - 4), ImVec2(r.rect.Max.x, mid + 4)),
                      theme::IconKind::ChevronDown, c);
    a11y::record_item(a11y::Role::Button, text);
    return r;
}

void form_header(ui::ScreenContext& ctx, std::string_view title) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    text::Layout lay =
        components::one_row(upper_ascii(title), theme::Face::Semibold, 11, theme::white(255), width - 30);
    // The row is at least 22 tall to hold the close button, and the title is centred in it
    // vertically.
    const float row = std::max(22.0f, lay.size.y);
    text::paint(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (row - lay.size.y) / 2), lay);
    a11y::record_item(a11y::Role::Label, title);
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - 22, at.y + (row - 22) / 2));
    // The title is part of the id, so headers with different titles get separate close buttons.
    const components::Response close = components::icon_button(
        "close" + std::string(title), theme::IconKind::Close, 22, theme::kSecondaryText, false);
    if (close.hovered) components::tooltip("Close");
    // Setting no view closes this one.
    if (close.clicked) ctx.actions.emplace_back(app::actions::SetView{std::nullopt});
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + row));
    // The dummy registers the row's width with the layout after the cursor was moved by hand.
    ImGui::Dummy(ImVec2(width, 0));
}

void new_session_form(ui::ScreenContext& ctx, float height) {
    const auto& form = ctx.inputs.new_session;
    const auto& m = ctx.model.new_session;
    {
        Frame header(Margins{16, 16, 14, 10});
        form_header(ctx, "Start a new agent");
    }
    const auto kind = effective_kind(form, m);
    // When the effective kind changes, the model search is closed and cleared, since its query
    // belonged to the other kind's list.
    if (kind != ctx.ui.model_query_kind) {
        ctx.ui.model_query_kind = kind;
        ctx.ui.searching_models = false;
        ctx.ui.model_query.clear();
    }
    const bool task = task_mode(form, m);
    {
        components::ScrollArea area("new-session-form", form_scroll_height(height));
        Frame body(Margins{16, 16, 0, 4});
        form_body(ctx, kind, task);
    }
    ImGui::Dummy(ImVec2(0, 10));
    // The footer is outside the scroll area, so Start stays visible however long the body is.
    Frame footer(Margins{16, 16, 0, 16});
    form_footer(ctx);
}

}  // namespace sessions
