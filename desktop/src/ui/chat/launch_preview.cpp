/*
 * Draws the launch screen from top to bottom. First comes the header in its own frame, then a
 * hairline, then the body, and the reply hint only when the launch has no error. The body shows
 * the request, with the appended context cut off and white space trimmed, then either the error
 * block or a spinner with the starting line. Buttons do not act themselves: they push CloseLaunch
 * or TryInTerminal onto ctx.actions.
 */
#include "ui/chat/launch_preview.h"

#include "common/utf8.h"
#include "model/agents/kinds.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/strip_context.h"
#include "ui/components/agent_logo.h"
#include "ui/components/ages.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/theme/icons.h"

namespace ui::launch_preview {

namespace {

using components::Frame;
using components::ItemSpacing;
using components::Margins;
using theme::Face;

constexpr theme::Rgba kSecondary = theme::white(140);

// Paints a one-point line across the rest of the row. The one-point Dummy then moves the cursor
// past it, since drawing on the list alone does not advance the layout.
void hairline() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + 1),
                                              theme::to_imgui(theme::white(26)));
    ImGui::Dummy(ImVec2(0, 1));
}

}  // namespace

std::string starting_text(const model::Model& model, const model::LaunchPreview& preview) {
    // The harness line shows only for the vesmark kind while the model has a harness whose status
    // is Installing; every other case falls back to the generic line.
    if (preview.kind == "vesmark" && model.harness &&
        model.harness->status == model::HarnessState::Installing)
        return "Setting up Vesmark Harness…";
    return "Starting " + model::agent_display_name(preview.kind) + "…";
}

void header(ScreenContext& ctx, const model::LaunchPreview& preview) {
    ItemSpacing spacing(10);
    if (components::icon_button("preview-back", theme::IconKind::Back, 22, kSecondary, false).clicked)
        ctx.actions.push_back(app::Action::CloseLaunch{});
    // Must follow icon_button directly, because IsItemHovered asks about the last item laid out.
    if (ImGui::IsItemHovered()) components::tooltip("Back (Esc)");
    ImGui::SameLine();
    components::agent_logo(ctx.images, preview.kind, 24);
    ImGui::SameLine();
    ImGui::BeginGroup();
    {
        ItemSpacing rows(1);
        components::label(model::agent_display_name(preview.kind), 13, Face::Semibold, theme::white(255));
        components::label(components::path_file_name(preview.folder, ctx.env.home), 11, Face::Regular,
                          kSecondary);
    }
    ImGui::EndGroup();
}

void error_block(ScreenContext& ctx, const std::string& error) {
    const float width = ImGui::GetContentRegionAvail().x;
    text::Options options;
    options.wrap_width = width;
    components::text_block(text::layout(
        {components::rich_text("Couldn't start it: " + error, 12, Face::Regular, theme::kAccent)}, options));
    if (components::icon_text_button("Try in Terminal", theme::IconKind::Terminal).clicked)
        ctx.actions.push_back(app::Action::TryInTerminal{});
    ImGui::SameLine();
    if (components::icon_text_button("Close", theme::IconKind::Close).clicked)
        ctx.actions.push_back(app::Action::CloseLaunch{});
}

void body(ScreenContext& ctx, const model::LaunchPreview& preview) {
    ItemSpacing spacing(8);
    // Context is cut before trimming, so the white space before the first marker goes too; a
    // prompt that is only context shows no bubble.
    const std::string_view request = pv::trim_white_space(chat::strip_context(preview.prompt));
    if (!request.empty()) {
        model::ChatMessage message;
        message.role = model::Role::User;
        message.text = std::string(request);
        chat::message_bubble(ctx, message, "launch-preview");
    }
    if (preview.error) {
        Frame frame(Margins{4, 0, 0, 0});
        error_block(ctx, *preview.error);
        // An error replaces the spinner and the starting line.
        return;
    }
    ImGui::Dummy(ImVec2(4, 0));
    ImGui::SameLine();
    components::paint_spinner(10, kSecondary, ctx.env);
    ImGui::SameLine();
    components::label(starting_text(ctx.model, preview), 11, Face::Regular, kSecondary);
}

void reply_hint() {
    Frame frame(components::FrameStyle{Margins{12, 12, 9, 9}, theme::white(18), std::nullopt, 12});
    components::label("You can reply once it's started.", 12, Face::Regular, theme::white(98));
    // A zero-height item as wide as the space left stretches the frame over the whole width, not
    // just the label.
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0));
}

void screen(ScreenContext& ctx, const model::LaunchPreview& preview) {
    {
        Frame frame(Margins{12, 12, 12, 10});
        header(ctx, preview);
    }
    hairline();
    {
        Frame frame(Margins{12, 12, 10, 10});
        body(ctx, preview);
    }
    if (!preview.error) {
        Frame frame(Margins{12, 12, 0, 12});
        reply_hint();
    }
}

}  // namespace ui::launch_preview
