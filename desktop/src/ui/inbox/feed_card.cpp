/*
 * Draws one card of the WAITING list. card_frame opens an outlined box and card_body fills it from
 * top to bottom: the header (badge, name, place and status cell), the title, the agent's first
 * launch's task cards, the question, the last message as Markdown, then the Reply, Open and
 * Dismiss row. Only after the body is drawn does card_frame register the whole box as one
 * clickable item. Each click becomes an action appended to ctx.actions, except More / Less, which
 * edits ctx.ui.expanded_cards. When an a11y recorder is active, the status cell also records an
 * accessible label.
 */
#include "ui/inbox/feed_card.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/agents/turns.h"
#include "ui/a11y/recorder.h"
#include "ui/cards/question_box.h"
#include "ui/cards/question_card.h"
#include "ui/cards/task_cards.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/header_text.h"
#include "ui/components/ages.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/text.h"
#include "ui/inbox/feed_rules.h"
#include "ui/inbox/status_label.h"
#include "ui/markdown/render.h"
#include "ui/theme/style.h"

namespace ui::inbox {

namespace {

using components::Frame;
using components::FrameStyle;
using components::ItemSpacing;
using components::Margins;
using theme::Face;

constexpr theme::Rgba kSecondary = theme::kSecondaryText;

// Measures the Dismiss button before it is drawn, so align_right can place it: the caption in
// Medium 11 plus 31 points.
float icon_text_button_width(std::string_view caption) {
    return text::layout_line(caption, Face::Medium, 11, kSecondary).size.x + 31;
}

// Moves the cursor of a row so that an item `width` wide ends at `right`.
void align_right(float right, float width) {
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Taking the larger x keeps the item from overlapping what is already on the row. With right
    // 300 and width 80, a cursor at 150 moves to 220; a cursor at 250 stays at 250.
    ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - width), at.y));
}

// A fully rounded pill at `min`, `size`, with the text drawn at the offset.
void paint_pill(ImDrawList* list, ImVec2 min, ImVec2 size, theme::Rgba fill, const text::Layout& text,
                ImVec2 offset) {
    // Half the height, rounded, gives fully round ends, so a pill 17 high gets a radius of 9; the
    // clamp keeps the radius between 0 and 255.
    const float corner = std::clamp(std::round(size.y / 2), 0.0f, 255.0f);
    list->AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y), theme::to_imgui(fill), corner);
    text::paint(list, ImVec2(min.x + offset.x, min.y + offset.y), text);
}

// The card is clicked when the press and the release fell on it, no control
// drawn inside took the pointer and the pointer did not drag.
bool card_clicked(const ImRect& rect, ImGuiID id) {
    ImGui::ItemAdd(rect, id);
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    const ImGuiIO& io = ImGui::GetIO();
    const float threshold = io.MouseDragThreshold;
    // A drag of at least MouseDragThreshold, such as selecting text, cancels the click. Comparing
    // squared distances avoids a square root: a threshold of 6 points compares against 36.
    const bool dragged = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= threshold * threshold;
    // A keyboard or gamepad activation moves no pointer, so it counts whatever the last drag
    // distance was.
    const bool keyboard = ImGui::GetCurrentContext()->NavActivateId == id;
    return pressed && (keyboard || !dragged);
}

}  // namespace

bool is_recipient(const ScreenContext& ctx, const model::Agent& agent) {
    // With no recipient in the drafts, no card is the recipient.
    return ctx.inputs.drafts.recipient && *ctx.inputs.drafts.recipient == agent.id;
}

void card_status(ScreenContext& ctx, const model::Agent& agent, bool fresh, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The cell is one item of fixed height 30, so the header's rows line up whatever is inside.
    // The chips and text are painted straight to the draw list and take no layout space.
    const ImRect cell(at, ImVec2(at.x + width, at.y + 30));
    ImGui::ItemSize(cell);
    ImGui::ItemAdd(cell, 0);
    // The label covers the whole cell and is built from the same agent state as the painted chips;
    // it is made only when a recorder is active.
    if (a11y::Recorder* recorder = a11y::current()) {
        a11y::Node node = status_label(fresh, agent, ctx.env.now_ms, !components::layout_disabled());
        node.rect = cell;
        recorder->add(std::move(node));
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float right = cell.Max.x;
    // The state word, dot, Recent pill and NEW pill are centred on this line, 7 points below the
    // top; the age sits at the bottom right.
    const float line = cell.Min.y + 7;
    float word_width = 0;  // of the state word or "Recent" in Medium 11
    if (model::is_live(agent)) {
        const std::string_view word_text = components::state_chip_word(agent.state);
        // Waiting and NeedsInput get the accent colour; every other live state gets the secondary
        // colour.
        const bool amber =
            agent.state == model::AgentState::Waiting || agent.state == model::AgentState::NeedsInput;
        const text::Layout word =
            text::layout_line(word_text, Face::Medium, 11, amber ? theme::kAccent : kSecondary);
        word_width = word.size.x;
        const float left = right - word.size.x;
        text::paint(list, ImVec2(left, line - word.size.y / 2), word);
        // The dot sits 8 points left of the word's left edge, has radius 3 and takes the state's
        // colour.
        list->AddCircleFilled(ImVec2(left - 8, line), 3, theme::to_imgui(chat::state_color(agent.state)));
    } else {
        // The word width is measured at 11 points although the pill uses 10.5, so the NEW pill's
        // place is computed the same way for live and not-live agents.
        word_width = text::layout_line("Recent", Face::Medium, 11, kSecondary).size.x;
        const text::Layout text = text::layout_line("Recent", Face::Medium, 10.5f, kSecondary);
        const ImVec2 size(text.size.x + 14, text.size.y + 4);
        const ImVec2 min(right - size.x, line - size.y / 2);
        paint_pill(list, min, size, theme::white(18), text, ImVec2(7, 2));
        const ImRect pill(min, ImVec2(min.x + size.x, min.y + size.y));
        // The pill gets its own item, keyed by the agent id, so that its hover can show the
        // tooltip.
        ImGui::ItemAdd(pill, components::make_id("recent-chip/" + agent.id));
        if (ImGui::IsItemHovered()) {
            const std::string tip = chat::recent_tooltip(agent);
            components::tooltip(tip);
        }
    }
    if (fresh) {
        text::Span span = components::rich_text("NEW", 9, Face::Bold, theme::black(204));
        span.letter_spacing = 0.5f;
        const text::Layout text = text::layout({span});
        const ImVec2 size(text.size.x + 10, text.size.y + 2);
        // The NEW pill ends 17 points left of the word; status_cell_width gives a fresh card 29
        // more points to hold it.
        const float pill_right = right - word_width - 17;
        paint_pill(list, ImVec2(pill_right - size.x, line - size.y / 2), size, theme::kAccent, text,
                   ImVec2(5, 1));
    }
    const std::string age = components::relative_age(agent.state_since, ctx.env.now_ms);
    if (!age.empty()) {
        const text::Layout text = text::layout_line(age, Face::Regular, 10, kSecondary);
        text::paint(list, ImVec2(right - text.size.x, cell.Max.y - text.size.y), text);
    }
}

void card_header(ScreenContext& ctx, const model::Agent& agent, bool fresh) {
    ImGui::BeginGroup();
    ItemSpacing row(10);
    chat::agent_badge(ctx, agent, 28);
    ImGui::SameLine();
    const float status = status_cell_width(fresh);
    // The name column takes what is left after the status cell and a 10-point gap, but never less
    // than 40. With 300 points left after the badge on a fresh card, that is 300 - 104 - 10 = 186.
    const float column = std::max(ImGui::GetContentRegionAvail().x - status - 10, 40.0f);
    {
        ImGui::BeginGroup();
        ItemSpacing lines(1);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        components::text_block(
            components::one_row("@" + agent.handle, Face::Semibold, 13, theme::kText, column));
        // The project and place are joined with " · ", and the line is skipped when both are
        // absent.
        const std::string second = join_present({agent.project, agent_place(agent)});
        if (!second.empty())
            components::text_block(components::one_row(second, Face::Regular, 11, kSecondary, column));
        // Returning to the top and adding a column-wide, 30-high dummy makes the group at least as
        // tall as the status cell, whether one or two lines were drawn.
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(ImVec2(column, 30));
        ImGui::EndGroup();
    }
    ImGui::SameLine();
    card_status(ctx, agent, fresh, status);
    ImGui::EndGroup();
}

void card_question(ScreenContext& ctx, const model::Agent& agent) {
    ItemSpacing spacing(6);
    ImGui::BeginGroup();
    // The frame spans the card whatever the length of the question.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0));
    ImGui::SetCursorScreenPos(start);
    // Dereferences the question; card_body calls this only when agent.question holds a value.
    components::label_ref(*agent.question, 13, Face::Medium, theme::kAccent);
    cards::request_detail(ctx, agent);
    ImGui::EndGroup();
}

void dismiss_button(ScreenContext& ctx, const model::Agent& agent) {
    const bool clicked = components::icon_text_button("Dismiss", theme::IconKind::Dismiss).clicked;
    if (ImGui::IsItemHovered()) {
        const std::string tip = "Hide this until @" + agent.handle + " has something new";
        components::tooltip(tip);
    }
    // The action carries a list that holds just this agent's turn key.
    if (clicked) ctx.actions.push_back(app::Action::DismissTurns{{model::turn_key(agent)}});
}

void card_footer(ScreenContext& ctx, const model::Agent& agent) {
    ImGui::BeginGroup();
    ItemSpacing row(8);
    // The right edge is taken before any button moves the cursor, so Dismiss aligns to the card's
    // edge.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    if (components::icon_text_button("Reply", theme::IconKind::Reply).clicked)
        ctx.actions.push_back(app::Action::Compose{agent.id});
    ImGui::SameLine();
    if (components::icon_text_button("Open", theme::IconKind::Open).clicked)
        ctx.actions.push_back(app::Action::FocusAgent{agent.id});
    align_right(right, icon_text_button_width("Dismiss"));
    dismiss_button(ctx, agent);
    ImGui::EndGroup();
}

void card_body(ScreenContext& ctx, const model::Agent& agent, bool fresh) {
    ImGui::BeginGroup();
    ItemSpacing column(8);
    // Taken before the header is drawn, so the title row spans the full card width.
    const float width = ImGui::GetContentRegionAvail().x;
    const bool recipient = is_recipient(ctx, agent);
    const bool answerable = agent.can_answer_question();
    card_header(ctx, agent, fresh);
    if (agent.title)
        components::text_block(components::one_row(*agent.title, Face::Medium, 12, theme::white(191), width));
    // Only the first launch belonging to this agent, in model order, is shown.
    for (const model::CardLaunch& launch : ctx.model.launches) {
        if (launch.agent_id != agent.id) continue;
        // The launch's cards get the recipient flag only when the agent has no answerable
        // question; otherwise the question box below gets it.
        cards::card_view(ctx, launch, recipient && !answerable);
        break;
    }
    // An answerable question gets the interactive box. A question that can't be answered is shown
    // read-only in an amber frame. Without a question, neither is shown.
    if (answerable) {
        chat::agent_question_box(ctx, agent, recipient);
    } else if (agent.question) {
        Frame frame(
            FrameStyle{Margins{10, 10, 10, 10}, theme::at_alpha(theme::kAccent, 31), std::nullopt, 10});
        card_question(ctx, agent);
    }
    if (agent.last_message && !agent.last_message->empty()) {
        const bool expanded = ctx.ui.expanded_cards.contains(agent.id);
        // The last message shows 5 rows, or 40 rows once expanded.
        const markdown::MarkdownStyle style{expanded ? 40u : 5u, 12.5f, theme::white(230)};
        if (auto rendered = markdown::render(*agent.last_message, style); rendered.clicked_url)
            ctx.actions.push_back(app::Action::OpenLink{*rendered.clicked_url});
        // More / Less appears only past 280 scalar values, and the toggle edits
        // ctx.ui.expanded_cards directly instead of appending an action.
        if (has_more(*agent.last_message)) {
            if (components::text_button(expanded ? "Less" : "More", 11, Face::Medium, kSecondary).clicked) {
                if (expanded)
                    ctx.ui.expanded_cards.erase(agent.id);
                else
                    ctx.ui.expanded_cards.insert(agent.id);
            }
        }
    }
    card_footer(ctx, agent);
    ImGui::EndGroup();
}

void card_frame(ScreenContext& ctx, const model::Agent& agent, bool fresh) {
    ImGui::PushID("inbox-card");
    // The two ID levels make the card's id, and the ids of the controls inside it, unique per
    // agent.
    ImGui::PushID(agent.id.data(), agent.id.data() + agent.id.size());
    const ImGuiID id = ImGui::GetID("card");
    ImRect rect;
    {
        Frame body(FrameStyle{Margins{11, 11, 11, 11}, theme::white(18),
                              card_edge(is_recipient(ctx, agent), fresh), 14});
        card_body(ctx, agent, fresh);
        // end closes the frame and returns its rectangle, which the card's click item then covers.
        rect = body.end();
    }
    // The click item is added after the body, so the controls inside, submitted first, already
    // hold the hover and the press wherever they lie; the card gets only the rest.
    if (card_clicked(rect, id)) ctx.actions.push_back(app::Action::OpenAgent{agent.id});
    a11y::record_item(a11y::Role::Button, "Open conversation with @" + agent.handle);
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace ui::inbox
