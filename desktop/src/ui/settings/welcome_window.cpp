/*
 * Draws the first-run guide's four pages inside a fixed 540 x 640 rectangle and moves between
 * them. show_welcome_window paints the background, reads the stored step once and clamps it to a
 * page from 0 to 3. It then lays out that page in a child region, followed by the step dots and
 * the footer with its button and "Back". welcome_steps picks the page: page 0 is built from
 * centred labels and the pill legend, and page 3 from the tour lines that welcome_tour_lines
 * derives from the model's preferences and capabilities. Page changes are written only to
 * ctx.ui.welcome_step, and finishing is pushed as a FinishWelcome action.
 */
#include "ui/settings/welcome_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "model/hotkey_label.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/response.h"
#include "ui/components/text.h"
#include "ui/helpers/small_helpers.h"
#include "ui/sessions/pickers.h"
#include "ui/settings/frame.h"
#include "ui/settings/welcome_choices.h"
#include "ui/settings/welcome_legend.h"
#include "ui/text/layout.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace settings {

namespace {

constexpr theme::Rgba kBackground = theme::opaque(0x171717);

// A label wrapped at the available width with each row centred in it.
void centred_label(std::string_view text, float size, theme::Face face, theme::Rgba color) {
    // Clamped to at least 1 so the layout always gets a positive wrap width, even when the region
    // has collapsed to nothing.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    text::Options opt;
    opt.wrap_width = width;
    text::Layout lay = text::layout({components::rich_text_str(text, size, face, color)}, opt);
    // Each row moves right by half its slack against the widest row: a row 200 wide in a layout
    // 300 wide shifts all its glyphs by 50.
    for (const text::Row& row : lay.rows)
        for (std::size_t g = row.first; g < row.first + row.count; ++g)
            lay.glyphs[g].x += (lay.size.x - row.width) / 2;
    // After rows are centred within the block, the block itself is centred in the available width.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - lay.size.x) / 2);
    components::text_block(lay);
}

// A square at the cursor, centred in the layout; its rectangle.
ImRect centred_square(float side) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // Negative slack is clamped to 0, so a square wider than the region starts at its left edge
    // instead of left of it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - side) / 2));
    return components::allocate(0, ImVec2(side, side), false).rect;
}

// Draws nothing when the texture has no id, stretching the full texture over the rectangle with
// the given tint.
void image(const assets::Texture& t, ImVec2 min, ImVec2 max, theme::Rgba tint) {
    if (t.id != nullptr)
        ImGui::GetWindowDrawList()->AddImage(t.id, min, max, ImVec2(0, 0), ImVec2(1, 1),
                                             theme::to_imgui(tint));
}

void page_intro(ui::ScreenContext& ctx) {
    components::ItemSpacing spacing(18);
    const ImRect logo = centred_square(96);
    const ImVec2 c = logo.GetCenter();
    // The shadow is 240 x 240 around the 96-point logo's centre, so it spills 72 past each side;
    // it is drawn first so the logo lands on top of it.
    image(ctx.images.logo_shadow, ImVec2(c.x - 120, c.y - 120), ImVec2(c.x + 120, c.y + 120),
          theme::at_alpha(theme::kAccent, 0x80));
    image(ctx.images.logo, logo.Min, logo.Max, theme::white(255));
    centred_label("Vesmark Pyrvane", 26, theme::Face::Bold, theme::white(255));
    centred_label(
        "A small light on the edge of your screen that watches every coding agent on this computer, and "
        "lights "
        "up when one of them needs you.",
        14, theme::Face::Regular, kGrey);
    centred_label(agent_count_line(ctx.model.agents.size()), 13, theme::Face::Medium, theme::kAccent);
    // A negative-height dummy of 6 - 18 = -12 pulls the cursor back up, so the legend sits 6 below
    // the count line instead of the page's usual 18.
    ImGui::Dummy(ImVec2(0, 6 - 18));
    welcome::pill_legend(ctx.images);
}

void page_done(ui::ScreenContext& ctx) {
    components::ItemSpacing spacing(16);
    const ImRect logo = centred_square(72);
    image(ctx.images.logo, logo.Min, logo.Max, theme::white(255));
    centred_label("You're set", 24, theme::Face::Bold, theme::white(255));
    // The tour rows sit in a framed box with a faint white fill; the inner spacing of 10 applies
    // only while the frame is open.
    components::Frame frame(components::FrameStyle{{16, 16, 16, 16}, theme::white(0x12), std::nullopt, 14});
    components::ItemSpacing inner(10);
    ImGui::BeginGroup();
    const float width = ImGui::GetContentRegionAvail().x;
    for (const TourLine& line : welcome_tour_lines(ctx.model)) welcome::tour_tip_row(line.icon, line.text);
    // A zero-height dummy at the full width makes the group, and so the frame, span the page even
    // when every tour line is shorter.
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::EndGroup();
}

}  // namespace

// Zero agents get their own sentence; otherwise the count decides the plural: 1 gives "1 agent", 3
// gives "3 agents".
std::string agent_count_line(std::size_t n) {
    if (n == 0)
        return "No agents running yet. Start Claude Code, Codex or another agent as usual and Pyrvane finds "
               "it.";
    return "Pyrvane already found " + std::to_string(n) + " agent" + (n == 1 ? "" : "s") +
           " on this computer.";
}

std::vector<TourLine> welcome_tour_lines(const model::Model& m) {
    // Any edge other than Left is described as "right".
    const std::string side = m.prefs.edge == model::Edge::Left ? "left" : "right";
    const std::string key = model::hotkey_label(m.prefs.point_ask_hotkey);
    // The hotkey is named only when its label is non-empty, neither the preference nor the label
    // is "none", and global hotkeys are available; otherwise the line points to the dotted-box
    // button.
    const bool has_key =
        !key.empty() && m.prefs.point_ask_hotkey != "none" && key != "none" && m.caps.global_hotkeys;
    return {
        {theme::IconKind::ArrowToEdge,
         "The pyrvane sits on the " + side + " edge of your screen. Drag it to move it."},
        {theme::IconKind::Layers,
         "Hover it and click the stack to see who's waiting. Click any agent to read its conversation and "
         "reply."},
        {theme::IconKind::Sparkles,
         "Click the pyrvane to Ask Pyrvane: \"which agent needs me first?\", or tell it what to do and it "
         "starts "
         "an agent."},
        {theme::IconKind::PointAsk, "Point & Ask: press " +
                                        (has_key ? key : std::string("the dotted-box button")) +
                                        ", drag a box around anything on screen and ask about it."},
        {theme::IconKind::Plus, "Start a new session with any agent from the + button."},
        {theme::IconKind::MenuBar, m.caps.tray
                                       ? "Right-click the pyrvane, or use the pyrvane in your system tray, "
                                         "for Settings and more."
                                       : "Right-click the pyrvane for Settings and more."},
    };
}

// Any page from 3 upward draws the closing page.
void welcome_steps(std::size_t page, ui::ScreenContext& ctx) {
    switch (page) {
        case 0: page_intro(ctx); return;
        case 1: welcome::page_app_access(ctx); return;
        case 2: welcome::page_choices(ctx); return;
        default: page_done(ctx); return;
    }
}

float show_welcome_window(ui::ScreenContext& ctx) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(origin, ImVec2(origin.x + kWelcomeWidth, origin.y + kWelcomeHeight),
                        theme::to_imgui(kBackground));
    // Every handler below acts on the page this frame began with.
    const std::uint64_t step = ctx.ui.welcome_step;
    // Steps above 3 still show page 3, while `step` keeps the raw value for the Enter and label
    // checks below.
    const std::size_t page = static_cast<std::size_t>(std::min<std::uint64_t>(step, 3));
    // Enter presses taken this frame advance steps 0 to 2 to the next page, and finish the guide
    // from step 3 or beyond.
    if (sessions::take_enter_presses(false) > 0) {
        if (step <= 2) {
            ctx.ui.welcome_step = page + 1;
        } else {
            ctx.actions.push_back(app::Action::FinishWelcome{});
        }
    }
    const std::string_view label = step < 3 ? "Continue" : "Start using Pyrvane";
    // f is the footer's height: the label's line height plus 16, matching the button's height
    // computed below.
    const float f = text::layout_line(label, theme::Face::Semibold, 13, {}).size.y + 16;

    const ImVec2 content_min(origin.x + 36, origin.y + 32);
    // The content ends f + 40 above the bottom and the footer starts f + 20 above it, leaving a
    // 20-point gap; with a 16-point line, f = 32, content spans y 32 to 568 and the footer 588 to
    // 620.
    const ImVec2 content_max(origin.x + kWelcomeWidth - 36, origin.y + kWelcomeHeight - f - 40);
    ImGui::SetCursorScreenPos(content_min);
    ImGui::BeginChild(
        "welcome-page", ImVec2(content_max.x - content_min.x, content_max.y - content_min.y), false,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    welcome_steps(page, ctx);
    ImGui::EndChild();

    const float footer_top = origin.y + kWelcomeHeight - f - 20;
    const float footer_mid = footer_top + f / 2;
    // Four dots of radius 3, 12 apart, starting 31 from the left edge; only the current page's dot
    // uses the accent.
    for (std::size_t i = 0; i < 4; ++i) {
        list->AddCircleFilled(ImVec2(origin.x + 31 + 12 * static_cast<float>(i), footer_mid), 3,
                              theme::to_imgui(i == page ? theme::kAccent : theme::white(0x33)));
    }
    // The footer, right to left: the button at the right edge, "Back" 8 to its left.
    const text::Layout button_text = text::layout_line(label, theme::Face::Semibold, 13, {});
    const ImVec2 button_size(button_text.size.x + 32, button_text.size.y + 16);
    // The button's right edge sits 28 in from the window's right edge.
    const float button_x = origin.x + kWelcomeWidth - 28 - button_size.x;
    ImGui::SetCursorScreenPos(ImVec2(button_x, footer_mid - button_size.y / 2));
    if (components::button(label, components::ButtonForm::Full).clicked) {
        if (page < 3) {
            ctx.ui.welcome_step = page + 1;
        } else {
            ctx.actions.push_back(app::Action::FinishWelcome{});
        }
    }
    // "Back" appears only from page 1 on, so page - 1 never wraps below zero.
    if (page != 0) {
        const text::Layout back = text::layout_line("Back", theme::Face::Regular, 13, {});
        ImGui::SetCursorScreenPos(ImVec2(button_x - 8 - back.size.x, footer_mid - back.size.y / 2));
        if (components::link_button("Back", 13, theme::Face::Regular, kGrey).clicked)
            ctx.ui.welcome_step = page - 1;
    }
    // Resetting the cursor and reserving the full 540 x 640 makes the parent window count exactly
    // this size, wherever drawing left the cursor.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(kWelcomeWidth, kWelcomeHeight));
    return kWelcomeHeight;
}

}  // namespace settings
