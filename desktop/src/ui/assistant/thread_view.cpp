/*
 * Draws the Ask screen's upper region in one of two shapes. thread_view lays out the header, then
 * each turn through thread_contents, each followed by its task card (handed task_status to draw
 * the card's body), inside a scroll area whose bottom stays in view. empty_state shows the title
 * and, only when signed in, the intro, the example prompts and recent_list. recent_header and
 * recent_list share ctx.ui.assistant_show_all: the first flips it and the second reads it to
 * choose between three rows and a scrolling list of all rows. Example clicks edit the input in
 * place; the other clicks are pushed onto ctx.actions.
 */
#include "ui/assistant/thread_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "ui/a11y/recorder.h"
#include "ui/assistant/task_card.h"
#include "ui/assistant/task_status.h"
#include "ui/assistant/turn_view.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/rows.h"
#include "ui/components/scroll_area.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"

namespace ui::assistant {

namespace {

using theme::Face;

constexpr theme::Rgba kGrey = theme::white(140);

void new_chat_button(ScreenContext& ctx) {
    constexpr std::string_view kCaption = "New chat";
    const text::Layout caption = text::layout_line(kCaption, Face::Semibold, 12, kGrey);
    // The hit area is the caption plus 17 points: a 12-point icon and a 5-point gap, so the
    // caption is drawn at Min.x + 17. A 50-point caption gives a 67 x 22 button.
    const components::Response r =
        components::allocate(components::make_id("assistant-new-chat"), ImVec2(caption.size.x + 17, 22));
    paint::Painter painter = paint::Painter::current();
    const float mid = r.rect.GetCenter().y;
    theme::paint_icon(painter, ImRect(ImVec2(r.rect.Min.x, mid - 6), ImVec2(r.rect.Min.x + 12, mid + 6)),
                      theme::IconKind::Back, kGrey);
    text::paint(painter.draw_list(), ImVec2(r.rect.Min.x + 17, mid - caption.size.y / 2), caption);
    if (r.focused) components::focus_outline(painter.draw_list(), r.rect, 4, true);
    if (r.hovered) components::tooltip("Start a new chat. This one stays in Recent.");
    a11y::record_item(a11y::Role::Button, kCaption);
    // The click only asks for a new thread; the current one is left for the action's handler, and
    // the tooltip says it stays in Recent.
    if (r.clicked) ctx.actions.push_back(app::Action::NewAskThread{});
}

// New chat at the left and the close button on the same line; close_button_row decides where the
// close button sits.
void header(ScreenContext& ctx) {
    ImGui::BeginGroup();
    new_chat_button(ctx);
    ImGui::SameLine();
    close_button_row([&] { close_button(ctx); });
    ImGui::EndGroup();
}

// A full-width row 37 points tall; the max with 1 keeps the size positive when no width is left.
// Its id comes from the prompt text, and the three texts in kExamples differ, so the ids do too.
void example_row(ScreenContext& ctx, const ExamplePrompt& example) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const components::Response r = components::allocate(components::make_id(example.text), ImVec2(width, 37));
    paint::Painter painter = paint::Painter::current();
    paint::RectShape back;
    back.rect = r.rect;
    back.corner = 11;
    back.fill = theme::white(18);
    painter.add(back);
    const float mid = r.rect.GetCenter().y;
    // The 14-point icon is centred 23 points in from the left and the caption starts 44 points in,
    // clear of it.
    const float icon_x = r.rect.Min.x + 23;
    theme::paint_icon(painter, ImRect(ImVec2(icon_x - 7, mid - 7), ImVec2(icon_x + 7, mid + 7)), example.icon,
                      theme::kAccent);
    const text::Layout caption = text::layout_line(example.text, Face::Medium, 14, theme::white(230));
    text::paint(painter.draw_list(), ImVec2(r.rect.Min.x + 44, mid - caption.size.y / 2), caption);
    if (r.focused) components::focus_outline(painter.draw_list(), r.rect, 11, false);
    a11y::record_item(a11y::Role::Button, example.text);
    // A click copies the prompt into the assistant input rather than sending it, and resets
    // focus_asked only when an Ask state is present.
    if (r.clicked) {
        ctx.inputs.assistant = std::string(example.text);
        if (ctx.ask != nullptr) ctx.ask->focus_asked = false;
    }
}

// The Show all / Show less toggle appears only with 4 or more conversations: the collapsed list
// shows three rows, so with three or fewer it would change nothing.
void recent_header(ScreenContext& ctx) {
    const std::size_t count = ctx.model.assistant.conversations.size();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    components::label_str("Recent", 11.5f, Face::Semibold, kGrey);
    if (count >= 4) {
        const std::string_view caption = ctx.ui.assistant_show_all ? "Show less" : "Show all";
        const float w = text::layout_line(caption, Face::Medium, 11.5f, kGrey).size.x;
        // Right-aligns the toggle on the header's top line: at.x + width - w, clamped to the left
        // edge when the caption is wider than the row.
        ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(width - w, 0.0f), at.y));
        if (components::link_button(caption, 11.5f, Face::Medium, kGrey).clicked)
            ctx.ui.assistant_show_all = !ctx.ui.assistant_show_all;
    }
    ImGui::EndGroup();
}

// Draws the first min(count, size) conversations, so asking for 3 with only 2 saved draws 2. A row
// is marked as having a task when any of its turns has one; open and remove clicks become actions.
void recent_rows(ScreenContext& ctx, std::size_t count) {
    const auto& conversations = ctx.model.assistant.conversations;
    for (std::size_t i = 0; i < std::min(count, conversations.size()); ++i) {
        const model::Conversation& c = conversations[i];
        bool has_task = false;
        for (const model::AssistantTurn& t : c.turns) has_task = has_task || t.task.has_value();
        const components::RecentRowResult row =
            components::recent_row({c.id, c.title, c.updated, has_task}, ctx.env.now_ms);
        if (row.open) ctx.actions.push_back(app::Action::OpenConversation{c.id});
        if (row.remove) ctx.actions.push_back(app::Action::DeleteConversation{c.id});
    }
}

}  // namespace

// E.g. a limit of 600 gives 380; a limit of 300 gives 80, raised to the 200 floor.
float thread_height(float height_limit) { return std::max(height_limit - 220, 200.0f); }

void close_button(ScreenContext& ctx) {
    const components::Response r =
        components::icon_button("assistant-close", theme::IconKind::Close, 22, kGrey, false);
    if (r.hovered) components::tooltip("Close");
    if (r.clicked) ctx.actions.push_back(app::Action::SetView{std::nullopt});
}

// Turns are read from ctx.model.assistant.turns; args.task_turn marks the newest turn with a task,
// and args.changed asks to scroll to it.
void thread_view(ScreenContext& ctx, const AskThreadArgs& args) {
    const auto& turns = ctx.model.assistant.turns;
    ImGui::BeginGroup();
    components::ItemSpacing column(10);
    header(ctx);
    {
        // The scroll area ends with this block, so both scroll calls below run while it is the
        // current window.
        components::ScrollArea area("assistant-thread", thread_height(args.height_limit));
        // At the end last frame: the end stays in view as the content grows.
        const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 0.5f;
        {
            components::Frame frame(components::Margins{0, 0, 4, 4});
            ImGui::BeginGroup();
            components::ItemSpacing between(14);
            for (const model::AssistantTurn& turn : turns) {
                // One ID scope per turn, so identical widgets in different turns do not share
                // state.
                ImGui::PushID(static_cast<int>(turn.id));
                thread_contents(ctx, turn);
                ImGui::PopID();
                // False when no task turn is given; at most one turn matches, since ids are
                // compared with a single value.
                const bool newest = args.task_turn && *args.task_turn == turn.id;
                if (turn.task) {
                    // The card gets its own "task" scope inside the turn id, apart from the scope
                    // used for the turn's contents.
                    ImGui::PushID("task");
                    ImGui::PushID(static_cast<int>(turn.id));
                    task_card(ctx, turn.id, *turn.task, newest, task_status);
                    ImGui::PopID();
                    ImGui::PopID();
                }
                // With a change, the view scrolls so the end of the newest task turn, just drawn,
                // sits at the bottom of the area.
                if (args.changed && newest) ImGui::SetScrollHereY(1.0f);
            }
            ImGui::EndGroup();
        }
        // Pins the bottom only when the view was already at the end and no change was flagged;
        // when args.changed is set, the scroll to the newest task turn above would otherwise be
        // overridden.
        if (at_end && !args.changed) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndGroup();
}

// The title row with Close is always drawn; the intro, the examples and Recent appear only when
// signed in, and Recent only when conversations exist.
void empty_state(ScreenContext& ctx) {
    ImGui::BeginGroup();
    components::ItemSpacing column(10);
    ImGui::BeginGroup();
    components::label_str("Ask Pyrvane", 17, Face::Bold, theme::white(255));
    ImGui::SameLine();
    close_button_row([&] { close_button(ctx); });
    ImGui::EndGroup();
    if (ctx.model.account.signed_in) {
        components::label_str("Ask anything, or tell Pyrvane what to do and an agent gets on it.", 13,
                              Face::Regular, kGrey);
        // Adds 2 points on top of the 10-point spacing before the example rows.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
        for (const ExamplePrompt& example : kExamples) example_row(ctx, example);
        if (!ctx.model.assistant.conversations.empty()) recent_list(ctx);
    }
    ImGui::EndGroup();
}

// Rows have no spacing between them; 10 extra points sit above the header and 2 below it.
void recent_list(ScreenContext& ctx) {
    ImGui::BeginGroup();
    components::ItemSpacing column(0);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10);
    recent_header(ctx);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
    const std::size_t count = ctx.model.assistant.conversations.size();
    // Show all puts every row in a 260-point scroll area; otherwise three rows, matching the
    // toggle's threshold of 4 in recent_header.
    if (ctx.ui.assistant_show_all) {
        components::ScrollArea area("assistant-recent", 260);
        recent_rows(ctx, count);
    } else {
        recent_rows(ctx, 3);
    }
    ImGui::EndGroup();
}

}  // namespace ui::assistant
