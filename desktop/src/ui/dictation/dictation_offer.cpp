/*
 * Draws the dictation offer and collects its answer. dictation_offer_frame reads the offer from
 * the view model and copies its text and recipient. It then opens a framed box and calls
 * dictation_offer, which lays out the title, the optional recipient line and the explanation.
 * dictation_offer then hands the action list to download_prompt, whose buttons each append
 * AnswerDictationOffer for the caller to process.
 */
#include "ui/dictation/dictation_offer.h"

#include <imgui.h>

#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/text.h"
#include "ui/text/layout.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace ui {

void dictation_offer_frame(ScreenContext& ctx) {
    if (!ctx.model.dictation_offer) return;
    const std::string text = ctx.model.dictation_offer->text;
    const std::optional<std::string> recipient = ctx.model.dictation_offer->recipient;
    // The Frame lives until the function returns, so everything dictation_offer draws lands inside
    // it.
    components::Frame frame(components::FrameStyle{{12, 12, 12, 12}, theme::white(18), std::nullopt, 10});
    assistant::dictation_offer(text, ctx.actions, recipient);
}

}  // namespace ui

namespace assistant {

void dictation_offer(const std::string& text, std::vector<app::Action>& actions,
                     const std::optional<std::string>& recipient) {
    // The 8 x 6 item spacing covers the whole body, the button row included, and is popped only
    // after download_prompt returns.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    // Take the whole width, so the frame spans the layout.
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0));
    components::label_str("Turn on dictation?", 13, theme::Face::Semibold, theme::white(255));
    if (recipient)
        components::label("For your reply to " + *recipient, 12, theme::Face::Medium, theme::white(217));
    components::label(text, 12, theme::Face::Regular, theme::white(140));
    ImGui::Dummy(ImVec2(0, 2));
    dictation::download_prompt(actions);
    ImGui::PopStyleVar();
}

}  // namespace assistant

namespace dictation {

void download_prompt(std::vector<app::Action>& actions) {
    // Heights of the two pill forms (their caption plus padding), to centre
    // the quiet one across the row.
    const text::Layout quiet = text::layout_line("Not now", theme::Face::Semibold, 12, theme::white(255));
    const text::Layout primary = text::layout_line("Download", theme::Face::Semibold, 13, theme::white(255));
    // Pill sizes are taken as the caption plus padding: the full form adds 16 to the height, and
    // the compact form adds 12 to the height and 24 to the width.
    const float primary_h = primary.size.y + 16;
    const float quiet_w = quiet.size.x + 24;
    const float quiet_h = quiet.size.y + 12;

    const float row_y = ImGui::GetCursorPosY();
    if (components::button("Download", components::ButtonForm::Full).clicked) {
        actions.push_back(app::Action::AnswerDictationOffer{true});
    }
    ImGui::SameLine();
    // If the space left after Download cannot hold the compact button, it moves to a new line.
    // Otherwise it is lowered by half the height difference, so captions 16 and 15 high give (32 -
    // 27) / 2 = 2.5.
    if (ImGui::GetContentRegionAvail().x < quiet_w) {
        ImGui::NewLine();  // too narrow for both: the second row
    } else {
        ImGui::SetCursorPosY(row_y + (primary_h - quiet_h) / 2);
    }
    if (components::button("Not now", components::ButtonForm::Compact).clicked) {
        actions.push_back(app::Action::AnswerDictationOffer{false});
    }
}

}  // namespace dictation
