/*
 * Draws one turn of the Ask thread from top to bottom: the question bubble, the answer header, the
 * answer or a thinking spinner, then the own-key fallback card, the started line and the task
 * problem, each only when the turn holds it. thread_contents fixes that order inside one 6-point
 * column. Clicks on pictures and links become actions, and a right-click menu on the answer copies
 * its text straight to the clipboard. answer_colour picks the answer's tint, and thumbnail_row
 * draws a row of pictures and reports which one was clicked.
 */
#include "ui/assistant/turn_view.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/a11y/recorder.h"
#include "ui/cards/own_key_fallback.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/rows.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/markdown/render.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"
#include "ui/theme/icons.h"

namespace ui::assistant {

namespace {

using theme::Face;

constexpr theme::Rgba kGrey = theme::white(140);

// The bubble is indented 28 points, with 10-point padding, an amber fill and border, and 14-point
// corners.
void question_bubble(ScreenContext& ctx, const model::AssistantTurn& turn) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 28);  // the bubble sits in from the left
    components::Frame bubble(components::FrameStyle{
        {10, 10, 10, 10}, theme::Rgba{55, 40, 15, 56}, theme::Rgba{75, 56, 21, 77}, 14});
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    components::ItemSpacing column(6);
    // A zero-height dummy as wide as the space left stretches the group, and with it the bubble,
    // to full width even for a short question.
    ImGui::Dummy(ImVec2(width, 0));
    components::label_str("You", 10.5f, Face::Medium, theme::kAccent);
    // Keyed by the turn id, so each turn keeps its own expanded state.
    components::expandable_text(std::to_string(turn.id), turn.question);
    if (!turn.images.empty()) {
        // The returned index points back into turn.images, so the action opens that picture's
        // path.
        if (auto clicked = thumbnail_row(ctx, turn.images, 40, "Open this image"))
            ctx.actions.push_back(app::Action::OpenImage{turn.images[*clicked]});
    }
    ImGui::EndGroup();
}

void answer_header(const model::AssistantTurn& turn) {
    ImGui::BeginGroup();
    components::ItemSpacing row(6);
    components::label_str("Pyrvane", 10.5f, Face::Medium, kGrey);
    if (turn.via) {
        ImGui::SameLine();
        components::via_line(*turn.via);
    }
    ImGui::EndGroup();
}

// Copies into a std::string because the clipboard needs null-terminated text and a string_view
// need not end in one; the menu closes after the copy.
void copy_message_button(std::string_view text) {
    if (components::text_button("Copy message", 12.5f, Face::Regular, theme::white(255)).clicked) {
        const std::string copy(text);
        ImGui::SetClipboardText(copy.c_str());
        ImGui::CloseCurrentPopup();
    }
}

// Centres the 12-point spinner on the text's height: (height - 12) / 2, clamped at 0, so 16-point
// text puts it 2 points down. After SameLine the cursor is moved back to the row's top so the text
// is not pushed down too.
void thinking_row(const Environment& env) {
    ImGui::BeginGroup();
    components::ItemSpacing row(6);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = components::text_size_regular("Thinking…").y;
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(0.0f, (height - 12) / 2)));
    components::paint_spinner(12, kGrey, env);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
    components::label_str("Thinking…", 12, Face::Regular, kGrey);
    ImGui::EndGroup();
}

// An empty answer means none has come yet, and the thinking row is shown instead. Otherwise the
// Markdown is drawn at 12.5 points in answer_colour, a clicked link becomes OpenLink, and a
// right-click while hovering opens the copy menu.
void answer(ScreenContext& ctx, const model::AssistantTurn& turn) {
    if (turn.answer.empty()) {
        thinking_row(ctx.env);
        return;
    }
    markdown::MarkdownStyle style;
    style.size = 12.5f;
    style.colour = answer_colour(turn);
    const markdown::Rendered rendered = markdown::render(turn.answer, style, 2);
    if (rendered.clicked_url) ctx.actions.push_back(app::Action::OpenLink{*rendered.clicked_url});
    if (rendered.response.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        ImGui::OpenPopup("answer-menu");
    components::keep_popup_inside("answer-menu");
    // The list style lives in the if's init, so it covers BeginPopup and the menu body and ends
    // after them.
    if (components::ListStyle list_style; ImGui::BeginPopup("answer-menu")) {
        copy_message_button(turn.answer);
        ImGui::EndPopup();
    }
}

// A 12-point green circle with a play icon inset 3 points, centred on the text's height as in
// thinking_row; the dummy reserves max(height, 12) so a short line still fits the badge.
void started_line(std::string_view text) {
    ImGui::BeginGroup();
    components::ItemSpacing row(6);
    const float height = text::layout_line(text, Face::Medium, 11.5f, theme::kSuccess).size.y;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect badge(ImVec2(at.x, at.y + std::max(0.0f, (height - 12) / 2)),
                       ImVec2(at.x + 12, at.y + std::max(0.0f, (height - 12) / 2) + 12));
    ImGui::Dummy(ImVec2(12, std::max(height, 12.0f)));
    paint::Painter painter = paint::Painter::current();
    paint::CircleShape circle;
    circle.center = badge.GetCenter();
    circle.radius = 6;
    circle.fill = theme::kSuccess;
    painter.add(circle);
    ImRect inner = badge;
    inner.Expand(-3);
    theme::paint_icon(painter, inner, theme::IconKind::Play, theme::black(217));
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
    components::label_str(text, 11.5f, Face::Medium, theme::kSuccess);
    ImGui::EndGroup();
}

}  // namespace

// The fix offer is checked first, so a turn that both failed and offers a fix is drawn in the
// accent colour.
theme::Rgba answer_colour(const model::AssistantTurn& turn) {
    if (turn.fix) return theme::kAccent;
    if (turn.failed) return theme::kError;
    return theme::white(235);
}

std::optional<std::size_t> thumbnail_row(ScreenContext& ctx, const std::vector<std::string>& paths,
                                         float side, std::string_view tip) {
    std::optional<std::size_t> clicked;
    // Without an Ask state or an image sink, nothing is drawn and none is returned.
    if (ctx.ask == nullptr || ctx.images.sink == nullptr) return clicked;
    ImGui::BeginGroup();
    components::ItemSpacing row(6);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        // Pictures are scoped by index, so the same path twice still gets two distinct thumbnails.
        ImGui::PushID(static_cast<int>(i));
        const components::Response r =
            components::thumbnail(ctx.ask->thumbnails, *ctx.images.sink, paths[i], side);
        if (r.hovered) components::tooltip(tip);
        if (r.clicked) clicked = i;
        ImGui::PopID();
    }
    ImGui::EndGroup();
    return clicked;
}

void thread_contents(ScreenContext& ctx, const model::AssistantTurn& turn) {
    ImGui::BeginGroup();
    components::ItemSpacing column(6);
    question_bubble(ctx, turn);
    answer_header(turn);
    answer(ctx, turn);
    // The fallback card gets the RetryWithoutOwnKey action for this turn's id.
    if (turn.fix) cards::own_key_fallback(ctx.actions, *turn.fix, app::Action::RetryWithoutOwnKey{turn.id});
    // The started line is skipped once the turn has a task, since thread_view draws a task card
    // for such turns.
    if (turn.started && !turn.task) started_line(*turn.started);
    if (turn.task_problem) components::label(*turn.task_problem, 11.5f, Face::Regular, theme::kAccent);
    ImGui::EndGroup();
}

}  // namespace ui::assistant
