/*
 * Draws one Point & Ask turn: the question, then either the answer as markdown or a centred
 * spinner row while the answer is still empty. After that come the optional note, the via line and
 * the own-key fix card. A link clicked in the answer and the fix's retry become actions appended
 * to the frame's list, and nothing is kept between frames.
 */
#include "ui/point_ask/answer_view.h"

#include <imgui.h>

#include <algorithm>

#include "ui/cards/own_key_fallback.h"
#include "ui/components/frame.h"
#include "ui/components/rows.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/markdown/render.h"

namespace ui::point_ask {

namespace {

using theme::Face;

constexpr theme::Rgba kSecondary = theme::white(140);
constexpr float kThinkingRowHeight = 16;

}  // namespace

// The fix is checked first, so a failed turn with a fix is still drawn in the accent colour.
theme::Rgba answer_colour(const model::AskTurn& turn) {
    if (turn.fix) return theme::kAccent;
    if (turn.failed) return theme::kError;
    return theme::white(235);
}

void thinking_row(const Environment& env) {
    components::ItemSpacing spacing(6);
    components::paint_spinner(12, kSecondary, env);
    ImGui::SameLine();
    components::label_str("Thinking…", 12, Face::Regular, kSecondary);
}

void answer_view(const model::AskTurn& turn, std::vector<app::Action>& actions, std::size_t index,
                 const Environment& env) {
    components::ItemSpacing spacing(6);
    // Scopes every widget id under the turn's index, so links and fix buttons in different turns
    // do not collide.
    ImGui::PushID(static_cast<int>(index));
    components::label_ref(turn.question, 12, Face::Semibold, theme::white(255));
    if (!turn.answer.empty()) {
        markdown::MarkdownStyle style;
        style.size = 12.5f;
        style.colour = answer_colour(turn);
        const markdown::Rendered rendered = markdown::render(turn.answer, style, 2);
        if (rendered.clicked_url) actions.push_back(app::Action::OpenLink{*rendered.clicked_url});
    } else {
        // A row 16 points high across the space left, its content centred.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // Content is at least the 12-point spinner. With 15-point text, it starts half a point
        // down in the 16-point row.
        const float content = std::max(12.0f, components::text_size_regular("Thinking…").y);
        ImGui::BeginGroup();
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (kThinkingRowHeight - content) / 2));
        thinking_row(env);
        // Back at the row's start, the Dummy reserves exactly 16 points across the width. The
        // row's height therefore does not depend on the spinner's or text's size.
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(width, kThinkingRowHeight));
        ImGui::EndGroup();
    }
    if (turn.note) components::label_ref(*turn.note, 11, Face::Regular, kSecondary);
    if (turn.via) components::via_line(*turn.via);
    // The retry names the turn by the same index used for its id scope, as a 64-bit number.
    if (turn.fix)
        cards::own_key_fallback(actions, *turn.fix,
                                app::Action::PointAskOwnKeyFallback{static_cast<std::uint64_t>(index)});
    ImGui::PopID();
}

}  // namespace ui::point_ask
