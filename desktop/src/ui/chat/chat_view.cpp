/*
 * Draws one agent's chat with the immediate-mode toolkit each frame. chat_view stacks the header,
 * an optional question box, the cards of the first launch matching the agent and a scroll area in
 * which message_list walks the messages. Each message's key from bubble_keys scopes its widget
 * IDs, indexes ctx.ui.expanded_bubbles and names heights kept in the toolkit's state storage. Both
 * the skipping of off-screen bubbles and the capped bubble heights therefore rest on the previous
 * frame's measurements. No click changes the model directly; each one pushes an action onto
 * ctx.actions.
 */
#include "ui/chat/chat_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "model/agents/kinds.h"
#include "ui/cards/question_box.h"
#include "ui/cards/task_cards.h"
#include "ui/chat/bubble_key.h"
#include "ui/chat/header_text.h"
#include "ui/chat/strip_context.h"
#include "ui/components/agent_logo.h"
#include "ui/components/ages.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/scroll_area.h"
#include "ui/components/spinner.h"
#include "ui/components/split_blocks.h"
#include "ui/components/text.h"
#include "ui/markdown/render.h"
#include "ui/theme/icons.h"

namespace ui::chat {

namespace {

using components::Frame;
using components::ItemSpacing;
using components::Margins;
using theme::Face;

constexpr theme::Rgba kSecondary = theme::white(140);
constexpr theme::Rgba kBodyText = theme::white(230);

void tooltip_on_hover(std::string_view text) {
    if (ImGui::IsItemHovered()) components::tooltip(text);
}

void centred_notice(std::string text) {
    Frame frame(Margins{0, 0, 40, 40});
    const float width = ImGui::GetContentRegionAvail().x;
    text::Options options;
    options.wrap_width = width;
    text::Layout layout =
        text::layout({components::rich_text(std::move(text), 12, Face::Regular, kSecondary)}, options);
    // Each row's glyphs move right by half of that row's free space. For example, a 200-point row
    // in 300 points moves by 50, and a row wider than the column does not move.
    for (const text::Row& row : layout.rows) {
        const float shift = std::max((width - row.width) / 2, 0.0f);
        for (std::size_t i = row.first; i < row.first + row.count; ++i) layout.glyphs[i].x += shift;
    }
    // Widening the block to the full width keeps the centring shifts inside the block's reported
    // size.
    layout.size.x = std::max(layout.size.x, width);
    components::text_block(layout);
}

void recent_notice(ScreenContext& ctx, const model::Agent& agent) {
    components::label("Recent messages only. The whole conversation is in its terminal.", 11, Face::Regular,
                      kSecondary);
    ImGui::SameLine();
    if (components::text_button("Open", 11, Face::Semibold, theme::kAccent).clicked)
        ctx.actions.push_back(app::Action::FocusAgent{agent.id});
}

void spinner_line(ScreenContext& ctx, float size, std::string_view text, float text_size) {
    components::paint_spinner(size, kSecondary, ctx.env);
    ImGui::SameLine();
    components::label_str(text, text_size, Face::Regular, kSecondary);
}

// Draws an indented one-line row: two chevrons 3.5 points apart in an 8x10 cell, then the text cut
// to one row, with the whole text shown as a tooltip on hover.
void tool_row(const model::ChatMessage& message) {
    ItemSpacing spacing(6);
    // The empty dummy followed by SameLine(0, 6) indents the row by 6 points.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(0, 6);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(8, 10));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 colour = theme::to_imgui(theme::white(112));
    for (float dx : {0.0f, 3.5f}) {
        const ImVec2 points[] = {
            {at.x + 0.75f + dx, at.y + 2}, {at.x + 3.75f + dx, at.y + 5}, {at.x + 0.75f + dx, at.y + 8}};
        list->AddPolyline(points, 3, colour, ImDrawFlags_None, 1.5f);
    }
    ImGui::SameLine();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    components::text_block(components::one_row(message.text, Face::Mono, 11.5f, theme::white(112), width));
    tooltip_on_hover(message.text);
}

}  // namespace

void agent_badge(ScreenContext& ctx, const model::Agent& agent, float side) {
    components::Response badge = components::agent_logo(ctx.images, agent.kind, side);
    // The dot's radius scales with the badge: at side 24 it is 4.08. Because the centre sits r - 2
    // inside the corner, the dot reaches 2 points past the badge's right and bottom edges.
    const float r = 0.17f * side;
    const ImVec2 centre(badge.rect.Max.x - (r - 2), badge.rect.Max.y - (r - 2));
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddCircleFilled(centre, r, theme::to_imgui(state_color(agent.state)));
    list->AddCircle(centre, r, theme::to_imgui(theme::black(179)), 0, 1.5f);
}

float user_bubble_width(std::string_view shown, float available) {
    float widest = 0;
    // Measures each '\n'-separated line. The loop runs while start <= size, so text ending in a
    // newline still measures an empty last line, and start = end + 1 moves past size to stop.
    for (std::size_t start = 0; start <= shown.size();) {
        std::size_t end = std::min(shown.find('\n', start), shown.size());
        std::string_view line = shown.substr(start, end - start);
        widest = std::max(widest, text::layout_line(line, Face::Regular, 12.5f, kBodyText).size.x);
        start = end + 1;
    }
    // The width is the widest line plus 22 for margins, at least 42, and at most available - 40
    // (never below 30). With 400 available, a 100-point line gives 122 and a 500-point line gives
    // 360.
    return std::min(std::max(widest + 22, 42.0f), std::max(available - 40, 30.0f));
}

void state_chip(const model::Agent& agent) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (model::is_live(agent)) {
        std::string_view word = components::state_chip_word(agent.state);
        // Waiting and NeedsInput draw their word in the accent colour; every other live state
        // stays grey.
        const bool amber =
            agent.state == model::AgentState::Waiting || agent.state == model::AgentState::NeedsInput;
        const float height = text::layout_line(word, Face::Medium, 11, kSecondary).size.y;
        list->AddCircleFilled(ImVec2(at.x + 3, at.y + height / 2), 3,
                              theme::to_imgui(state_color(agent.state)));
        ImGui::SetCursorScreenPos(ImVec2(at.x + 11, at.y));
        components::label_str(word, 11, Face::Medium, amber ? theme::kAccent : kSecondary);
        return;
    }
    const text::Layout word = text::layout_line("Recent", Face::Medium, 10.5f, kSecondary);
    const ImVec2 size(word.size.x + 14, word.size.y + 4);
    // The corner is half the pill's height, rounded, so the ends are fully round.
    const float corner = std::clamp(std::round(size.y / 2), 0.0f, 255.0f);
    list->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), theme::to_imgui(theme::white(18)), corner);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 7, at.y + 2));
    components::label("Recent", 10.5f, Face::Medium, kSecondary);
    // Returning to the pill's corner lets the dummy claim the whole pill, which gives the hover
    // tooltip an item to test.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(size);
    tooltip_on_hover(recent_tooltip(agent));
}

void chat_header(ScreenContext& ctx, const model::Agent& agent) {
    ItemSpacing spacing(10);
    if (components::icon_button("chat-back", theme::IconKind::Back, 22, kSecondary, false).clicked)
        ctx.actions.push_back(app::Action::ClearLaunchPreview{});
    tooltip_on_hover("Back (Esc)");
    ImGui::SameLine();
    agent_badge(ctx, agent, 24);
    ImGui::SameLine();
    const float available = ImGui::GetContentRegionAvail().x;
    const float chip =
        components::state_chip_width(model::is_live(agent) ? std::optional(agent.state) : std::nullopt);
    const float open = text::layout_line("Open", Face::Medium, 11, kSecondary).size.x;
    // The name column takes what is left after the chip, the Open button (its text plus 31) and 20
    // points of spacing, and never drops below 30. For example, 300 available with a 60 chip and
    // 30 of Open text leaves 159.
    const float column = std::max(available - chip - (open + 31) - 20, 30.0f);
    {
        ImGui::BeginGroup();
        ItemSpacing lines(1);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        components::text_block(
            components::one_row("@" + agent.handle, Face::Semibold, 13, theme::white(255), column));
        components::text_block(
            components::one_row(header_second_line(agent), Face::Regular, 11, kSecondary, column));
        // After drawing both rows, the cursor goes back to the top, and a column-by-28 dummy fixes
        // the group's size whatever the rows measured.
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(ImVec2(column, 28));
        ImGui::EndGroup();
    }
    ImGui::SameLine();
    ImGui::BeginGroup();
    state_chip(agent);
    ImGui::EndGroup();
    ImGui::SameLine();
    if (components::icon_text_button("Open", theme::IconKind::Open).clicked)
        ctx.actions.push_back(app::Action::FocusAgent{agent.id});
}

void bubble_blocks(ScreenContext& ctx, std::string_view text, const std::string& key) {
    ItemSpacing spacing(6);
    std::optional<std::string> copy, url;
    const markdown::MarkdownStyle style{std::numeric_limits<std::size_t>::max(), 12.5f, kBodyText};
    const std::vector<components::Block> blocks = components::split_blocks(text);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const components::Block& block = blocks[i];
        switch (block.kind) {
            case components::Block::Kind::Paragraph:
                // If several links are clicked in one frame, only the last survives in url. Copy
                // and link both turn into actions after the loop, so a frame yields at most one of
                // each.
                if (auto r = markdown::render(block.text, style); r.clicked_url) url = r.clicked_url;
                break;
            case components::Block::Kind::Heading:
                components::label_ref(block.text, 13, Face::Semibold, theme::white(255));
                break;
            case components::Block::Kind::Item: {
                ItemSpacing row(6);
                components::label_ref(block.marker, 12.5f, Face::Regular, kSecondary);
                ImGui::SameLine();
                ImGui::BeginGroup();
                if (auto r = markdown::render(block.text, style); r.clicked_url) url = r.clicked_url;
                ImGui::EndGroup();
                break;
            }
            case components::Block::Kind::Code: {
                Frame frame(
                    components::FrameStyle{Margins{7, 7, 7, 7}, theme::black(77), theme::white(26), 8});
                // The code child and its copy button are named from the bubble key and the block
                // index, so identical code in two blocks or bubbles keeps separate IDs.
                const std::string id = key + "#" + std::to_string(i);
                // Leaves 24 points for the copy button and 10 for the spacing before it.
                const float width = std::max(ImGui::GetContentRegionAvail().x - 24 - 10, 0.0f);
                text::Layout code =
                    text::layout({components::rich_text_ref(block.text, 11.5f, Face::Mono, kBodyText)});
                // The child is as tall as the laid-out code plus 12 and scrolls sideways for long
                // lines instead of wrapping.
                ImGui::BeginChild(components::make_id(id), ImVec2(width, code.size.y + 12), false,
                                  ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
                components::text_block(code, block.text, components::make_id(id + "/text"));
                ImGui::EndChild();
                ImGui::SameLine();
                if (components::icon_button(id + "copy", theme::IconKind::Copy, 22, kSecondary, false)
                        .clicked)
                    copy = block.text;
                tooltip_on_hover("Copy code");
                break;
            }
        }
    }
    if (copy) ctx.actions.push_back(app::Action::CopyText{*copy});
    if (url) ctx.actions.push_back(app::Action::OpenLink{*url});
}

void message_bubble(ScreenContext& ctx, const model::ChatMessage& message, const std::string& key) {
    if (message.role == model::Role::Tool) {
        tool_row(message);
        return;
    }
    const bool user = message.role == model::Role::User;
    // User text goes through strip_context before display; agent text is shown unchanged.
    const std::string_view shown = user ? strip_context(message.text) : std::string_view(message.text);
    const float available = ImGui::GetContentRegionAvail().x;
    float width = std::max(available - 24, 30.0f);
    if (user) {
        width = user_bubble_width(shown, available);
        // A user bubble is pushed to the right edge by a dummy filling the free space, rounded to
        // 1/32 point.
        ImGui::Dummy(ImVec2(std::round(std::max(available - width, 0.0f) * 32) / 32, 0));
        ImGui::SameLine(0, 0);
    }
    ImGui::PushID(key.data(), key.data() + key.size());  // bubbles' own controls share captions
    const bool expanded = ctx.ui.expanded_bubbles.contains(key);
    const float cap = user ? 200 : 280;
    const float content_width = std::max(width - 22, 8.0f);
    components::FrameStyle look{Margins{10, 10, 7, 7},
                                user ? theme::at_alpha(theme::kAccent, 56) : theme::white(18),
                                user ? theme::at_alpha(theme::kAccent, 77) : theme::white(26), 14};
    Frame frame(look);
    ItemSpacing spacing(4);
    const ImGuiID child = components::make_id("bubble-content/" + key);
    // The content height measured this frame is stored under the child's ID + 1. The next frame
    // sizes the child from that height, capped unless the bubble is expanded. On a bubble's first
    // frame the stored height is 0, so the child is 1 point tall until the following frame.
    const ImGuiID height_key = child + 1;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float last_height = storage->GetFloat(height_key, 0);
    const float shown_height = expanded ? last_height : std::min(last_height, cap);
    ImGui::BeginChild(
        child, ImVec2(content_width, std::max(shown_height, 1.0f)), false,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::BeginGroup();
    bubble_blocks(ctx, shown, key);
    ImGui::EndGroup();
    // This is the content group's own height, not the child's clipped height, so it shows how tall
    // the bubble would be when expanded.
    const float content_height = ImGui::GetItemRectSize().y;
    ImGui::EndChild();
    storage->SetFloat(height_key, content_height);
    if (content_height > cap + 1) {
        if (components::text_button(expanded ? "Less" : "More", 11, Face::Medium, kSecondary).clicked) {
            if (expanded)
                ctx.ui.expanded_bubbles.erase(key);
            else
                ctx.ui.expanded_bubbles.insert(key);
        }
    }
    frame.end();
    ImGui::PopID();
}

void message_list(ScreenContext& ctx, const model::Agent& agent) {
    if (!ctx.model.chat) return;
    const model::Chat& chat = *ctx.model.chat;
    ItemSpacing spacing(8);
    // An "ambiguous" session match takes precedence over every other notice, including an
    // unsupported chat.
    if (agent.session_match && *agent.session_match == "ambiguous") {
        centred_notice(ambiguous_notice(model::agent_display_name(agent.kind)));
        return;
    }
    if (!chat.supported) {
        centred_notice(unreadable_notice(model::agent_display_name(agent.kind)));
        return;
    }
    // The spinner appears only while loading with nothing to show; once messages exist, they are
    // drawn even if loading continues.
    if (chat.messages.empty() && chat.loading) {
        Frame frame(Margins{0, 0, 24, 24});
        ImGui::Dummy(ImVec2(60, 0));
        ImGui::SameLine();
        spinner_line(ctx, 12, "Loading the conversation…", 12);
        return;
    }
    if (chat.messages.empty()) {
        centred_notice("No messages yet.");
        return;
    }
    // From 120 messages up, a notice with an Open link precedes the bubbles.
    if (chat.messages.size() >= 120) {
        recent_notice(ctx, agent);
        ImGui::Dummy(ImVec2(0, 4));
    }
    const std::vector<std::string> keys = bubble_keys(chat.messages);
    // A bubble that lay outside the visible part in the last frame and still
    // would takes its last height without being laid out again.
    ImGuiStorage* heights = ImGui::GetStateStorage();
    const float width = ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ImGuiID height_id = components::make_id("bubble-height/" + keys[i]);
        const float last = heights->GetFloat(height_id, -1);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // A bubble measured before (last >= 0) whose rectangle at its old height is not visible is
        // replaced by a dummy of that height, which keeps the scroll extent. The default of -1
        // means a bubble is always laid out at least once.
        if (last >= 0 && !ImGui::IsRectVisible(at, ImVec2(at.x + width, at.y + last))) {
            ImGui::Dummy(ImVec2(1, last));
            continue;
        }
        ImGui::BeginGroup();
        message_bubble(ctx, chat.messages[i], keys[i]);
        ImGui::EndGroup();
        // The group includes a user bubble's right-align dummy, so the stored height matches the
        // space the whole row takes.
        heights->SetFloat(height_id, ImGui::GetItemRectSize().y);
    }
    if (agent.state == model::AgentState::Working) {
        ImGui::Dummy(ImVec2(4, 0));
        ImGui::SameLine();
        spinner_line(ctx, 10, "Working…", 11);
    }
}

void chat_view(ScreenContext& ctx, const model::Agent& agent, float available_height) {
    {
        Frame frame(Margins{12, 12, 12, 10});
        chat_header(ctx, agent);
    }
    if (agent.can_answer_question()) {
        Frame frame(Margins{12, 12, 0, 10});
        agent_question_box(ctx, agent, true);
    }
    // Only the first launch for this agent shows its cards, in an area up to 320 points tall.
    for (const model::CardLaunch& launch : ctx.model.launches) {
        if (launch.agent_id != agent.id) continue;
        Frame frame(Margins{12, 12, 0, 10});
        components::ScrollArea cards("chat-cards/" + agent.id, 320);
        launch_cards(ctx, launch, agent);
        break;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + 1),
                                              theme::to_imgui(theme::white(26)));
    ImGui::Dummy(ImVec2(0, 1));
    components::ScrollArea conversation("chat/" + agent.id,
                                        std::clamp(available_height - 240, 180.0f, 480.0f));
    // This is checked before the messages are drawn. If the view sat within half a point of its
    // end, it is scrolled to the new end afterwards, so new messages stay in view; a reader
    // scrolled up is left where they are.
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 0.5f;
    {
        Frame frame(Margins{12, 12, 10, 10});
        message_list(ctx, agent);
    }
    if (at_end) ImGui::SetScrollHereY(1.0f);
}

void agent_context_menu(ScreenContext& ctx, const model::Agent& agent) {
    if (ImGui::MenuItem(("Message @" + agent.handle).c_str()))
        ctx.actions.push_back(app::Action::Compose{agent.id});
    // The second entry names the host app when the agent has one, and "terminal" otherwise.
    const std::string open = "Open in " + (agent.host ? agent.host->app : std::string("terminal"));
    if (ImGui::MenuItem(open.c_str())) ctx.actions.push_back(app::Action::FocusAgent{agent.id});
}

}  // namespace ui::chat
