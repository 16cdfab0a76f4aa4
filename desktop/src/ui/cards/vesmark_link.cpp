/*
 * Draws the Vesmark Desktop link card: an optional illustration of two pictures joined by a dashed
 * line, a title with a status chip, one button, a status sentence, and the pairing code while
 * pairing is under way. link_state turns the link's status word into the chip, sentence, button
 * caption, tooltip and action, and both the header and the intro read it. Clicking the button only
 * appends that action to the caller's list. note_paired records in UiState when pairing flips, and
 * dash_offset uses that time so the dashes march for four seconds afterwards.
 */
#include "ui/cards/vesmark_link.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "model/display.h"
#include "ui/a11y/recorder.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"

namespace ui::cards {

namespace {

using components::ItemSpacing;
using theme::Face;
using theme::Rgba;

constexpr std::string_view kTitle = "Vesmark Desktop";
constexpr std::string_view kIntro =
    "Vesmark Desktop is Vesmark's app for running teams of agents on a shared canvas. Connect it and the "
    "agents on your canvas show up in Pyrvane with their names and questions, and your replies reach them "
    "through Vesmark.";
constexpr std::string_view kDisconnectTip =
    "Pyrvane forgets Vesmark's permission and goes back to only listing Vesmark's terminals. Remove Pyrvane "
    "in Vesmark's Connected apps too.";
constexpr Rgba kSecondary = theme::white(140);
constexpr float kIllustrationHeight = 96;
constexpr float kDashGap = 5;
// How long the dashes keep moving after the paired state changes, in milliseconds.
constexpr float kMarchMs = 4000;
// Measuring time from this epoch keeps the seconds value small before it is scaled and reduced
// modulo the dash period.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// Takes rect as an item without moving the cursor and reports it.
void report(const ImRect& rect, a11y::Role role, std::string_view label) {
    // Unlike ItemSize, ItemAdd registers the rectangle for hit-testing and accessibility without
    // advancing the layout, so callers reserve the space themselves.
    ImGui::ItemAdd(rect, 0);
    a11y::record_item(role, label);
}

// The status chip with its top-left corner at `at`; returns its rectangle.
ImRect status_chip(ImVec2 at, std::string_view label, Rgba color) {
    const text::Layout text = text::layout_line(label, Face::Semibold, 10.5f, color);
    // The chip is the text plus 24 points wide: 10 to the dot's centre, 7 more to the text, and
    // room on the right; the corner radius is half the height, which makes it a pill.
    const ImRect rect(at, add(at, ImVec2(text.size.x + 24, text.size.y + 4)));
    paint::Painter p = paint::Painter::current();
    p.add(paint::RectShape{
        rect, static_cast<std::uint8_t>(std::lround(rect.GetHeight() / 2)), theme::scaled(color, 0.14f), {}});
    p.add(paint::CircleShape{ImVec2(rect.Min.x + 10, rect.GetCenter().y), 3, color, {}});
    text::paint(p.draw_list(), ImVec2(rect.Min.x + 17, rect.GetCenter().y - text.size.y / 2), text);
    report(rect, a11y::Role::Label, label);
    return rect;
}

// A 40 x 40 picture centred at c over its soft shadow (a rectangle 2 points
// lower, black at 35 %, spread over 6 points in layers).
void node_picture(paint::Painter& p, ImVec2 c, ImTextureID texture) {
    const ImRect box(ImVec2(c.x - 20, c.y - 20), ImVec2(c.x + 20, c.y + 20));
    // Seven layers, each drawn with black at alpha 15, largest first, so the overlapping middle
    // builds up the darker core of the shadow.
    constexpr float kSpread[] = {6, 4.5f, 3, 1.5f, 0, -1.5f, -3};
    for (float grow : kSpread) {
        ImRect layer(ImVec2(box.Min.x - grow, box.Min.y + 2 - grow),
                     ImVec2(box.Max.x + grow, box.Max.y + 2 + grow));
        const float corner = std::max(8 + grow, 2.0f);
        p.add(paint::RectShape{layer, static_cast<std::uint8_t>(std::lround(corner)), theme::black(15), {}});
    }
    // The shadow is still drawn when no texture is given; only the picture is skipped.
    if (texture != nullptr) p.add(paint::ImageShape{texture, box, {0, 0}, {1, 1}, 8, theme::white(255)});
}

// A handle tag centred at (x, y), with the line to it from the left node.
void handle_tag(paint::Painter& p, std::string_view handle, float x, float y, ImVec2 node, float bend_x) {
    const text::Layout text = text::layout_line(handle, Face::Mono, 9.5f, theme::white(191));
    // The connector runs from the node to bend_x at the tag's height, then straight across to the
    // tag's centre.
    p.add(paint::PathShape{
        {node, ImVec2(bend_x, y), ImVec2(x, y)}, false, std::nullopt, {1, theme::white(46)}});
    const ImVec2 half(text.size.x / 2 + 6, text.size.y / 2 + 3);
    const ImRect box(ImVec2(x - half.x, y - half.y), ImVec2(x + half.x, y + half.y));
    p.add(paint::RectShape{box, 6, theme::black(89), {1, theme::white(26)}});
    text::paint(p.draw_list(), ImVec2(x - text.size.x / 2, y - text.size.y / 2), text);
}

void illustration(ScreenContext& ctx, bool paired, const std::optional<model::VesmarkLink>& link) {
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect area(at, add(at, ImVec2(w, kIllustrationHeight)));
    // ItemSize reserves the full 96-point band before drawing, so later widgets start below it
    // even though everything here is painted directly.
    ImGui::ItemSize(area);
    report(area, a11y::Role::Image, "Vesmark Desktop linked to Pyrvane");
    const float left = area.Min.x, top = area.Min.y, right = area.Max.x, bottom = area.Max.y;
    paint::Painter p = paint::Painter::current();
    p.add(paint::RectShape{area, 10, theme::black(56), {}});
    // A faint dot grid on a 12-point pitch, inset 6 points from the top-left corner.
    for (float y = top + 6; y < bottom; y += 12)
        for (float x = left + 6; x < right; x += 12)
            p.add(paint::CircleShape{ImVec2(x, y), 0.8f, theme::white(20), {}});

    // Both nodes sit at 48 points, the vertical middle of the 96-point band; their x positions
    // scale with the available width.
    const ImVec2 left_node(left + 0.22f * w, top + 48);
    const ImVec2 right_node(left + 0.8f * w, top + 48);
    const float tag_x = left + 0.47f * w;
    const float bend_x = left + 0.345f * w;
    // The two tags sit at 20 % and 80 % of the height (19.2 and 76.8 points down), sharing one
    // column and one bend point.
    handle_tag(p, "@claude-2", tag_x, top + 0.2f * kIllustrationHeight, left_node, bend_x);
    handle_tag(p, "@codex-1", tag_x, top + 0.8f * kIllustrationHeight, left_node, bend_x);

    // This must run before dash_offset so that a flip in this frame restarts the four-second march
    // from now.
    note_paired(ctx.ui, paired, ctx.env.now_ms);
    const bool pairing = link && link->status == "pairing";
    const Rgba color = paired    ? theme::at_alpha(theme::kSuccess, 204)
                       : pairing ? theme::at_alpha(theme::kAccent, 179)
                                 : theme::white(64);
    // Paired dashes are 6 points long with a 5-point gap, an 11-point period that matches the
    // modulo in dash_offset, so the march repeats without a jump.
    const float offset =
        dash_offset(paired, ctx.env.reduce_motion, ctx.env.now_ms, ctx.ui.link_paired_changed_at);
    // The line starts 26 points right of the left centre and ends 24 points left of the right
    // centre, just outside the 20-point half-width of each picture.
    for (const auto& [from, to] :
         link_dashes(left_node.x + 26, right_node.x - 24, paired ? 6.0f : 3.0f, offset))
        p.add(paint::PathShape{
            {ImVec2(from, left_node.y), ImVec2(to, left_node.y)}, false, std::nullopt, {1.5f, color}});

    // The left picture uses the harness image named "vesmark" when it is loaded, and otherwise the
    // generic mark.
    const auto kind = ctx.images.harness.find("vesmark");
    node_picture(p, left_node, kind != ctx.images.harness.end() ? kind->second.id : ctx.images.mark.id);
    node_picture(p, right_node, ctx.images.logo.id);
}

}  // namespace

LinkState link_state(const std::optional<model::VesmarkLink>& link) {
    // A missing link is treated as an empty status, which falls through to the final branch below.
    const std::string_view status = link ? std::string_view(link->status) : std::string_view();
    LinkState s;
    s.chip = model::vesmark_status_label(status);
    if (status == "connected") {
        const std::uint32_t n = link->agent_count;
        s.chip_color = theme::kSuccess;
        // Pluralises on the count: 1 gives "1 agent", while 0 or 3 give "0 agents" or "3 agents".
        s.status_line = "Connected: " + std::to_string(n) + " agent" + (n == 1 ? "" : "s") +
                        " from Vesmark. Open on one shows it on the canvas.";
        s.button = "Disconnect";
        s.button_tip = kDisconnectTip;
        // Only the connected state sets a button tooltip; every other state leaves it empty, so
        // the header shows none.
        s.action = app::Action::ForgetVesmark{};
    } else if (status == "pairing") {
        s.chip_color = theme::kAccent;
        s.status_line = "Waiting for you to allow Pyrvane in Vesmark…";
        s.button = "Cancel";
        s.action = app::Action::CancelVesmarkPair{};
    } else if (status == "readOnly") {
        s.chip_color = theme::kAccent;
        s.status_line =
            "Vesmark is running. Click Connect, then allow Pyrvane in Vesmark and check the 6-digit code "
            "matches.";
        s.button = "Connect";
        s.action = app::Action::PairVesmark{};
    } else if (status == "error") {
        s.chip_color = theme::kError;
        s.status_line =
            link->message ? "Couldn't talk to Vesmark: " + *link->message : "Couldn't talk to Vesmark.";
        s.button = "Connect";
        s.action = app::Action::PairVesmark{};
    } else if (status == "notRunning") {
        s.chip_color = kSecondary;
        s.status_line = "Open Vesmark Desktop, then connect from here.";
        s.button = "Open Vesmark";
        s.action = app::Action::OpenVesmarkDesktop{};
    } else {
        s.chip_color = kSecondary;
        s.status_line = "Vesmark Desktop isn't on this computer yet. Get it from " +
                        std::string(model::kVesmarkSiteDomain) + ".";
        s.button = "Get Vesmark";
        s.action = app::Action::OpenVesmarkSite{};
    }
    return s;
}

std::vector<std::pair<float, float>> link_dashes(float start, float end, float dash, float offset) {
    std::vector<std::pair<float, float>> out;
    // Returns no dashes for a non-positive or NaN dash length, or for an empty or reversed span.
    if (!(dash > 0) || !(end > start)) return out;
    // A negative offset starts the first dash before start, and it is clipped. For example, start
    // 0, end 20, dash 6 and offset −1 give [0,5] and [10,16], and the next step at 21 stops the
    // loop.
    for (float x = start + offset; x < end; x += dash + kDashGap) {
        const float from = std::max(x, start);
        const float to = std::min(x + dash, end);
        if (to > from) out.emplace_back(from, to);
    }
    return out;
}

float dash_offset(bool paired, bool reduce_motion, double now_ms, double changed_at_ms) {
    // The negated comparison also stops the motion when either time is NaN.
    if (!paired || reduce_motion || !(now_ms - changed_at_ms < kMarchMs)) return 0;
    const double seconds = now_ms / 1000.0 - kSecondsFrom1970To2001;
    // At 24 points per second, reduced modulo 11 (the paired dash period); for example, 100 points
    // gives r = 1 and an offset of −1.
    double r = std::fmod(seconds * 24.0, 11.0);
    // fmod keeps the sign of its argument, so times before the epoch are brought back into [0,
    // 11).
    if (r < 0) r += 11.0;
    return -static_cast<float>(r);
}

void note_paired(model::UiState& ui, bool paired, double now_ms) {
    // Only a change of the paired state updates the timestamp, so calling this every frame is
    // harmless.
    if (ui.link_paired_seen == paired) return;
    ui.link_paired_seen = paired;
    ui.link_paired_changed_at = now_ms;
}

void vesmark_link_status(float width, const std::optional<model::VesmarkLink>& link) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The column is two lines tall plus 8 points, which holds the title, a 4-point gap and the
    // chip; status_chip does not reserve its own space.
    const ImRect column(at, add(at, ImVec2(width, components::two_line_height() + 8)));
    ImGui::ItemSize(column);
    ImGui::ItemAdd(column, 0);
    const text::Layout title = components::one_row(kTitle, Face::Semibold, 13.5f, theme::white(255), width);
    text::paint(ImGui::GetWindowDrawList(), at, title);
    report(ImRect(at, add(at, title.size)), a11y::Role::Label, title.full_text());
    const LinkState s = link_state(link);
    status_chip(ImVec2(at.x, at.y + title.size.y + 4), s.chip, s.chip_color);
}

void vesmark_link_header(const std::optional<model::VesmarkLink>& link, std::vector<app::Action>& actions) {
    const LinkState s = link_state(link);
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 caption = text::layout_line(s.button, Face::Semibold, 12, theme::white(255)).size;
    // The button's width is estimated as caption plus 24 points of padding, with an 8-point gap.
    // For example, 300 available and an 80-point caption leave a 188-point status column, floored
    // at 1 point.
    const float width = std::max(avail - (caption.x + 24) - 8, 1.0f);
    const float column_height = components::two_line_height() + 8;
    const float button_height = caption.y + 12;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    vesmark_link_status(width, link);
    // Places the button right of the column and centres it vertically against the column's height,
    // never above its top.
    ImGui::SetCursorScreenPos(
        ImVec2(at.x + width + 8, at.y + std::max((column_height - button_height) / 2, 0.0f)));
    const components::Response button = components::button(s.button, components::ButtonForm::Compact);
    if (button.hovered && !s.button_tip.empty()) components::tooltip(s.button_tip);
    // Appends exactly the action that link_state chose for the current status.
    if (button.clicked) actions.push_back(s.action);
    ImGui::EndGroup();
}

void vesmark_pairing_code(std::string_view code, const Environment& env) {
    const float avail = ImGui::GetContentRegionAvail().x;
    text::Span code_span{std::string(code), Face::MonoBold, 20, theme::kAccent};
    code_span.letter_spacing = 2;
    const text::Layout code_text = text::layout({code_span});
    // The code column's width is what is left after the 12-point spinner, two 10-point gaps and
    // the code itself; for example, 300 available and a 100-point code leave 168.
    const float column = std::max(avail - 12 - 20 - code_text.size.x, 1.0f);
    text::Options wrap;
    wrap.wrap_width = column;
    const text::Layout allow = text::layout(
        {components::rich_text("Allow Pyrvane in Vesmark", 12, Face::Semibold, theme::white(255))}, wrap);
    const text::Layout check = text::layout(
        {components::rich_text("Check Vesmark shows this code:", 11.5f, Face::Regular, kSecondary)}, wrap);
    const float lines = allow.size.y + 2 + check.size.y;
    // The row is as tall as its tallest part (the two text lines, the code or the spinner), and
    // each part is centred vertically within it.
    const float height = std::max({allow.size.y + check.size.y + 2, code_text.size.y, 12.0f});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (height - 12) / 2));
    components::paint_spinner(12, kSecondary, env);
    const float text_x = at.x + 12 + 10;
    ImGui::SetCursorScreenPos(ImVec2(text_x, at.y + (height - lines) / 2));
    components::text_block(allow);
    ImGui::SetCursorScreenPos(ImVec2(text_x, at.y + (height - lines) / 2 + allow.size.y + 2));
    components::text_block(check);
    ImGui::SetCursorScreenPos(ImVec2(text_x + column + 10, at.y + (height - code_text.size.y) / 2));
    components::text_block(code_text);
    // Returning to the row's origin and placing a Dummy of the full size makes the group report
    // one avail × height block, whatever positions were used above.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(avail, height));
    ImGui::EndGroup();
}

void vesmark_desktop_intro(ScreenContext& ctx, bool panel_form, bool paired,
                           const std::optional<model::VesmarkLink>& link) {
    ItemSpacing spacing(10);
    // The compact panel form leaves out the illustration and the intro paragraph, but keeps the
    // header, the status sentence, the pairing code and any message.
    if (!panel_form) illustration(ctx, paired, link);
    vesmark_link_header(link, ctx.actions);
    if (!panel_form) components::label_str(kIntro, 11.5f, Face::Regular, theme::white(204));
    components::label(link_state(link).status_line, 11.5f, Face::Regular, kSecondary);
    // The pairing code appears whenever the link carries one, regardless of the status word,
    // inside an accent-tinted frame with 10-point padding.
    if (link && link->pairing_code) {
        components::Frame frame(
            components::FrameStyle{{10, 10, 10, 10}, theme::scaled(theme::kAccent, 0.1f), std::nullopt, 10});
        vesmark_pairing_code(*link->pairing_code, ctx.env);
    }
    // Any message from the link is also shown here in the error colour, separately from the status
    // sentence.
    if (link && link->message) components::label_ref(*link->message, 11.5f, Face::Regular, theme::kError);
}

}  // namespace ui::cards

namespace ui {

void vesmark_desktop_card(ScreenContext& ctx, bool panel_form) {
    const std::optional<model::VesmarkLink>& link = ctx.model.vesmark;
    // Being paired comes from the link's paired flag, not from its status word, and it drives the
    // border colour, the line colour and the march.
    const bool paired = link && link->paired;
    components::Frame frame(
        components::FrameStyle{{12, 12, 12, 12},
                               theme::white(18),
                               paired ? theme::at_alpha(theme::kSuccess, 89) : theme::white(26),
                               14});
    cards::vesmark_desktop_intro(ctx, panel_form, paired, link);
}

}  // namespace ui
