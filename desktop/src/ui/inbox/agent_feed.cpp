/*
 * Draws the agent feed. It has a header with the WAITING and AGENTS tabs and a close button, then
 * a scroll area listing either agent rows and finished launches, or fresh and earlier inbox cards.
 * agent_feed frames feed_header, then opens the ScrollArea and calls agent_list, which picks the
 * tab through agents_tab and falls back to empty_state. Clicks never edit the model directly:
 * tabs, rows, close and Clear all push Actions onto ctx.actions. Several helpers save the cursor,
 * draw inside a rectangle and then move the cursor back.
 */
#include "ui/inbox/agent_feed.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/a11y/recorder.h"
#include "ui/cards/task_cards.h"
#include "ui/chat/chat_view.h"
#include "ui/components/ages.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/scroll_area.h"
#include "ui/components/text.h"
#include "ui/inbox/feed_card.h"
#include "ui/inbox/feed_rules.h"
#include "ui/theme/style.h"

namespace ui::inbox {

namespace {

using components::Frame;
using components::FrameStyle;
using components::ItemSpacing;
using components::Margins;
using theme::Face;

constexpr theme::Rgba kSecondary = theme::kSecondaryText;
// Shared by the button and by earlier_header's width measurement, so both measure the same text.
constexpr std::string_view kClearAll = "Clear all";

text::Layout title_layout(std::string_view text, float size, theme::Rgba color) {
    text::Span span = components::rich_text_str(text, size, Face::Semibold, color);
    // Titles use 0.8 letter spacing, so any width measured for them must come from this helper to
    // match what is painted.
    span.letter_spacing = 0.8f;
    return text::layout({std::move(span)});
}

// Moves the cursor of a row so that an item `width` wide ends at `right`.
void align_right(float right, float width) {
    // If the row is already past right - width, the cursor stays where SameLine put it, so the
    // item follows on instead of overlapping.
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - width), at.y));
}

// A centred line of text across `width`.
void centred_line(std::string_view text, float size, Face face, theme::Rgba color, float width) {
    text::Options options;
    options.wrap_width = width;
    text::Layout layout = text::layout({components::rich_text_str(text, size, face, color)}, options);
    for (const text::Row& row : layout.rows) {
        // Each wrapped row is shifted right by half its slack. A row wider than width is not
        // shifted. The glyph positions are edited in place after layout.
        const float shift = std::max((width - row.width) / 2, 0.0f);
        for (std::size_t i = row.first; i < row.first + row.count; ++i) layout.glyphs[i].x += shift;
    }
    // Widening the layout to width makes text_block reserve the full width, so the centring is
    // kept.
    layout.size.x = std::max(layout.size.x, width);
    components::text_block(layout);
}

}  // namespace

void section_title(std::string_view text, float size, theme::Rgba color) {
    components::text_block(title_layout(text, size, color));
}

void feed_tab(ScreenContext& ctx, std::string_view text, std::size_t count, bool selected,
              std::optional<model::View> view) {
    const text::Layout title = title_layout(text, 11, selected ? theme::kText : kSecondary);
    // The count turns amber only on the selected Inbox tab.
    const bool amber = selected && view == model::View::Inbox;
    const std::string number = std::to_string(count);
    const text::Layout digits =
        text::layout_line(number, Face::Brand, 10, amber ? theme::kAccent : kSecondary);
    const ImVec2 badge(digits.size.x + 12, digits.size.y + 2);
    // The badge adds 12 to the digits' width and 2 to their height, plus a 6-point gap. A title 50
    // wide with digits 8 x 12 gives a 20 x 14 badge and a width of 76. With count 0 no badge is
    // measured or drawn.
    const float width = title.size.x + (count != 0 ? 6 + badge.x : 0);
    const float height = std::max(title.size.y, count != 0 ? badge.y : 0.0f);
    // The id comes from the tab's text, not its count, so it stays stable across frames as the
    // count changes.
    const std::string id = "feed-tab/" + std::string(text);
    const components::Response r = components::allocate(components::make_id(id), ImVec2(width, height));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = r.rect.Min;
    text::paint(list, ImVec2(at.x, at.y + (height - title.size.y) / 2), title);
    if (count != 0) {
        const ImVec2 min(at.x + title.size.x + 6, at.y + (height - badge.y) / 2);
        // Half the badge height, rounded, gives the badge rounded pill ends.
        const float corner = std::clamp(std::round(badge.y / 2), 0.0f, 255.0f);
        list->AddRectFilled(min, ImVec2(min.x + badge.x, min.y + badge.y),
                            theme::to_imgui(amber ? theme::at_alpha(theme::kAccent, 64) : theme::white(18)),
                            corner);
        text::paint(list, ImVec2(min.x + 6, min.y + 1), digits);
    }
    if (r.focused) components::focus_outline(list, r.rect, 3, true);
    // The record reads, for example, "WAITING, 3" and carries the selected state.
    a11y::record_item(a11y::Role::Label, std::string(text) + ", " + number, selected);
    // The view passed in is forwarded unchanged, nullopt included.
    if (r.clicked) ctx.actions.push_back(app::Action::SetView{view});
}

void close_feed_button(ScreenContext& ctx) {
    const bool clicked =
        components::icon_button("close-feed", theme::IconKind::Close, 22, kSecondary, false).clicked;
    if (ImGui::IsItemHovered()) components::tooltip("Close");
    // SetView with nullopt closes the feed.
    if (clicked) ctx.actions.push_back(app::Action::SetView{std::nullopt});
}

void feed_header(ScreenContext& ctx) {
    ImGui::BeginGroup();
    ItemSpacing row(14);
    // The right edge and the top are captured before the tabs move the cursor.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const float top = ImGui::GetCursorScreenPos().y;
    const bool agents = agents_tab(ctx.model);
    // The tabs sit in the middle of the close button's height.
    const float tab_height = text::layout_line("WAITING", Face::Semibold, 11, kSecondary).size.y;
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, top + std::max((22 - tab_height) / 2, 0.0f)));
    feed_tab(ctx, "WAITING", waiting_count(ctx.model), !agents, model::View::Inbox);
    ImGui::SameLine();
    feed_tab(ctx, "AGENTS", ctx.model.agents.size(), agents, model::View::Agents);
    // The close button is placed flush with the right edge, then lifted back to the row's top.
    align_right(right, 22);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
    close_feed_button(ctx);
    ImGui::EndGroup();
}

void empty_state(std::string_view title, std::string_view hint) {
    Frame frame(Margins{0, 0, 28, 28});
    ItemSpacing column(4);
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    centred_line(title, 13, Face::Medium, theme::white(217), width);
    centred_line(hint, 12, Face::Regular, kSecondary, width);
    ImGui::EndGroup();
}

void agent_row(ScreenContext& ctx, const model::Agent& agent) {
    constexpr float kBadge = 26, kColumnHeight = 30;
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The row has a fixed height of 8 + 30 + 8 = 46 points, whatever its lines hold.
    const ImRect rect(at, ImVec2(at.x + width, at.y + 8 + kColumnHeight + 8));
    ImGui::PushID("agent-row");
    // Pushing the agent id scopes both the "row" id and the popup name to this agent, so each
    // row's menu opens on its own.
    ImGui::PushID(agent.id.data(), agent.id.data() + agent.id.size());  // the row and its menu
    const components::Response r = components::interact(ImGui::GetID("row"), rect);
    const bool recipient = is_recipient(ctx, agent);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The highlight shows on hover, on focus, or when this agent is the current recipient.
    if (r.hovered || r.focused || recipient)
        list->AddRectFilled(rect.Min, rect.Max, theme::to_imgui(theme::white(18)), 12);
    const std::string word(components::state_chip_word(agent.state));
    a11y::record_item(a11y::Role::Button, "@" + agent.handle + ", " + word);
    if (r.clicked) ctx.actions.push_back(app::Action::OpenAgent{agent.id});
    const std::string menu = "agent-menu";
    // A right click opens the agent's popup, and chat::agent_context_menu fills it for as long as
    // the popup stays open.
    if (r.secondary_clicked) ImGui::OpenPopup(menu.c_str());
    if (ImGui::BeginPopup(menu.c_str())) {
        chat::agent_context_menu(ctx, agent);
        ImGui::EndPopup();
    }

    // The contents, painted over the row's area.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 8));
    ImGui::BeginGroup();
    {
        ItemSpacing row(10);
        // The 26-point badge is centred in the 30-point column, 2 points down.
        ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 8 + (kColumnHeight - kBadge) / 2));
        chat::agent_badge(ctx, agent, kBadge);
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + 8));
        const float available = rect.Max.x - 10 - ImGui::GetCursorScreenPos().x;
        // A session that is not live shows the Recent pill: its width counts.
        const float chip =
            components::state_chip_width(model::is_live(agent) ? std::optional(agent.state) : std::nullopt);
        // The name column takes what remains after the chip and a 10-point gap, and is never
        // narrower than 30.
        const float column = std::max(available - chip - 10, 30.0f);
        {
            ImGui::BeginGroup();
            ItemSpacing lines(1);
            const ImVec2 top = ImGui::GetCursorScreenPos();
            const text::Layout name =
                components::one_row("@" + agent.handle, Face::Semibold, 13, theme::kText, column);
            components::text_block(name);
            // The title is drawn only when more than 6 points remain after the name, and it is cut
            // to fit that remainder.
            if (agent.title && name.size.x + 6 < column) {
                ImGui::SameLine(0, 6);
                components::text_block(components::one_row(*agent.title, Face::Regular, 12, kSecondary,
                                                           column - name.size.x - 6));
            }
            const std::string second = join_present({agent.short_cwd(ctx.env.home), agent_place(agent)});
            // The second line is omitted when the joined directory and place text is empty.
            if (!second.empty())
                components::text_block(components::one_row(second, Face::Regular, 11, kSecondary, column));
            ImGui::SetCursorScreenPos(top);
            // Returning to the top and reserving column x 30 fixes the group's size, whether one
            // line or two were drawn.
            ImGui::Dummy(ImVec2(column, kColumnHeight));
            ImGui::EndGroup();
        }
        ImGui::SameLine();
        // The chip is centred against the height of "Recent" in Medium 11.
        const float chip_height = text::layout_line("Recent", Face::Medium, 11, kSecondary).size.y;
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x,
                                         at.y + 8 + std::max((kColumnHeight - chip_height) / 2, 0.0f)));
        ImGui::BeginGroup();
        chat::state_chip(agent);
        ImGui::EndGroup();
    }
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(after);
    ImGui::PopID();
    ImGui::PopID();
}

void finished_launch(ScreenContext& ctx, const model::CardLaunch& launch) {
    Frame frame(FrameStyle{Margins{10, 10, 10, 10}, theme::white(18), std::nullopt, 12});
    ImGui::PushID("finished");
    ImGui::PushID(launch.id.data(), launch.id.data() + launch.id.size());
    ImGui::BeginGroup();
    const float width = ImGui::GetContentRegionAvail().x;
    const float right = ImGui::GetCursorScreenPos().x + width;
    const std::string age = components::relative_age(launch.ended_at, ctx.env.now_ms);
    const text::Layout age_text = text::layout_line(age, Face::Regular, 10, kSecondary);
    // The title gets the width left after the age and an 8-point gap, and never less than 20.
    const float title_width = std::max(width - age_text.size.x - 8, 20.0f);
    components::text_block(components::one_row(launch.title, Face::Medium, 12.5f, theme::kText, title_width));
    align_right(right, age_text.size.x);
    components::text_block(age_text);
    cards::card_view(ctx, launch, false);
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::PopID();
}

void clear_all_button(ScreenContext& ctx) {
    const bool clicked = components::text_button(kClearAll, 11, Face::Medium, kSecondary).clicked;
    if (ImGui::IsItemHovered()) components::tooltip("Dismiss all of these until they have something new");
    // DismissTurns carries every key that clear_all_keys returns for the current model.
    if (clicked) ctx.actions.push_back(app::Action::DismissTurns{clear_all_keys(ctx.model)});
}

void earlier_header(ScreenContext& ctx) {
    ImGui::BeginGroup();
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const text::Layout clear = text::layout_line(kClearAll, Face::Medium, 11, kSecondary);
    // The button's width is estimated as its text plus frame padding, at least the minimum
    // interactive size, so align_right can place it flush right before it is drawn.
    const float button =
        std::max(clear.size.x + ImGui::GetStyle().FramePadding.x * 2, theme::kVisuals.interact_min.x);
    const float button_height =
        std::max(clear.size.y + ImGui::GetStyle().FramePadding.y * 2, theme::kVisuals.interact_min.y);
    const text::Layout title = title_layout("EARLIER", 10.5f, kSecondary);
    const float top = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, top + std::max((button_height - title.size.y) / 2, 0.0f)));
    components::text_block(title);
    align_right(right, button);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
    clear_all_button(ctx);
    ImGui::EndGroup();
}

void agent_list(ScreenContext& ctx) {
    const model::Model& m = ctx.model;
    ItemSpacing spacing(8);
    ImGui::BeginGroup();
    // The list takes the full width.
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0));
    // The zero-height Dummy stretches the group to the full width, and the cursor returns to its
    // top-left so the list starts without a gap.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y));
    if (agents_tab(m)) {
        if (m.agents.empty())
            empty_state("No agents running",
                        "Start Claude Code, Codex, OpenCode, Pi, Gemini or another agent in any terminal.");
        // When the list is empty this loop draws nothing, so only the empty state shows.
        for (const model::Agent& agent : m.agents) agent_row(ctx, agent);
        const auto finished = finished_launches(m);
        if (!finished.empty()) {
            section_title("FINISHED", 10.5f, kSecondary);
            for (const model::CardLaunch* launch : finished) finished_launch(ctx, *launch);
        }
    } else {
        if (m.inbox.fresh.empty() && m.inbox.earlier.empty())
            empty_state("Nothing waiting on you", running_hint(m.agents.size()));
        for (const std::string& id : m.inbox.fresh)
            if (const model::Agent* agent = model::agent_by_id(m.agents, id)) card_frame(ctx, *agent, true);
        if (!m.inbox.earlier.empty()) {
            {
                // The EARLIER header gets a 6-point top margin only when fresh cards come before
                // it.
                Frame frame(Margins{4, 4, m.inbox.fresh.empty() ? 0.0f : 6.0f, 0});
                earlier_header(ctx);
            }
            for (const std::string& id : m.inbox.earlier)
                if (const model::Agent* agent = model::agent_by_id(m.agents, id))
                    card_frame(ctx, *agent, false);
        }
    }
    ImGui::EndGroup();
}

void agent_feed(ScreenContext& ctx, float height_limit) {
    {
        Frame frame(Margins{16, 16, 14, 10});
        feed_header(ctx);
    }
    // The scroll area's height is height_limit minus 200, but no less than 240: a limit of 600
    // gives 400, and 350 gives 240.
    components::ScrollArea area("agent-feed", std::max(height_limit - 200, 240.0f));
    // Declared after the ScrollArea, this Frame is destroyed first, so it closes inside the area.
    Frame frame(Margins{12, 12, 0, 8});
    agent_list(ctx);
}

}  // namespace ui::inbox
