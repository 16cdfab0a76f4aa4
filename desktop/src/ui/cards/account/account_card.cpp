/*
 * Draws the Vesmark account card inside a frame styled by sign-in state. show_card settles the
 * signed-in state, then card_body draws the header row and, only when signed out, one of three
 * bodies: the email form, the browser wait row or the provider choices, with any error under it.
 * The email mode flag and the typed email and password live in ctx.ui and are edited in place, so
 * switching bodies takes effect on the next frame. Sign-in, sign-out and cancel requests go out as
 * actions.
 */
#include "ui/cards/account/account_card.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/wipe.h"
#include "ui/a11y/recorder.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/components/text_field.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"
#include "ui/theme/icons.h"

namespace account {

namespace {

using components::ItemSpacing;
using theme::Face;
using theme::Rgba;

constexpr Rgba kGrey = theme::white(140);
constexpr Rgba kGreen{92, 204, 130, 255};
constexpr Rgba kRed{237, 92, 92, 255};
constexpr Rgba kAmber{250, 184, 69, 255};

// A side x side rectangle centred on centre, used to place icons by their middle.
ImRect square(ImVec2 centre, float side) {
    return ImRect(ImVec2(centre.x - side / 2, centre.y - side / 2),
                  ImVec2(centre.x + side / 2, centre.y + side / 2));
}

// When signed in, the Sign Out caption plus 36 points is kept free at the right; the text column
// gets what remains after the 22-point icon and 12-point gap, at least 1. A 300-point row with a
// 50-point caption leaves 86 for the button and a 180-point column.
void header_row(ui::ScreenContext& ctx, bool signed_in) {
    ItemSpacing spacing(12);
    const float row = ImGui::GetContentRegionAvail().x;
    const std::string_view sign_out = "Sign Out";
    const float button_share =
        signed_in ? text::layout_line(sign_out, Face::Semibold, 12, theme::white(255)).size.x + 36 : 0.0f;
    ImGui::BeginGroup();
    // The account icon, with the check badge once signed in.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect space(at, ImVec2(at.x + 22, at.y + 20));
    // Reserves the 22 x 20 icon space with no id, so layout moves past it while the icon and badge
    // are painted by hand.
    ImGui::ItemSize(space);
    ImGui::ItemAdd(space, 0);
    paint::Painter p = paint::Painter::current();
    const ImVec2 c = space.GetCenter();
    theme::paint_icon(p, square(c, 16), theme::IconKind::AccountCircle, signed_in ? kGreen : kGrey);
    if (signed_in) {
        // The check badge, radius 4.5, sits 7 points right of and below the icon's centre, over
        // its lower-right corner.
        const ImVec2 badge(c.x + 7, c.y + 7);
        p.add(paint::CircleShape{badge, 4.5f, kGreen, {}});
        theme::paint_icon(p, square(badge, 5), theme::IconKind::Check, theme::black(217));
    }
    a11y::record_item(a11y::Role::Image, signed_in ? "Signed in" : "Signed out");
    ImGui::SameLine();
    // The title and the line under it.
    const float column = std::max(row - 22 - 12 - button_share, 1.0f);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(column);
    // Text wraps at the column's edge, so a long email stays clear of the Sign Out button.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
    {
        ItemSpacing lines(2);
        components::label_str(signed_in ? "Connected to Vesmark" : "Connect to Vesmark", 13, Face::Semibold,
                              theme::white(255));
    }
    std::string subtitle = "Sign in with your Vesmark account.";
    // Relies on signed_in matching a present ctx.model.account.signed_in, as show_card passes it;
    // an empty email shows "Signed in".
    if (signed_in)
        subtitle =
            ctx.model.account.signed_in->email.empty() ? "Signed in" : ctx.model.account.signed_in->email;
    components::label(std::move(subtitle), 11.5f, Face::Regular, kGrey);
    ImGui::PopTextWrapPos();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    if (signed_in) {
        ImGui::SameLine();
        // Sign Out starts at row - (share - 12) from the row's left, clamped at 0; with a
        // 300-point row and an 86-point share it starts 226 points in, on the header's top line.
        ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(row - (button_share - 12), 0.0f), at.y));
        if (components::button(sign_out, components::ButtonForm::Compact).clicked)
            ctx.actions.push_back(app::Action::SignOut{});
    }
    ImGui::EndGroup();
}

// One sign-in choice: the caption, the provider sent with BrowserSignIn, and the logo texture,
// which may be absent.
struct Provider {
    const char* label;
    app::SignInProvider provider;
    const assets::Texture* logo;
    float lift;  // points the logo sits higher
};

// The button is caption height plus 12; the fill brightens on hover and focus draws a 1-point
// amber ring 2 points out, with corners of 10 to follow the 8-point shape. The 13-point logo, a
// 6-point gap and the caption are centred as one group.
void provider_button(ui::ScreenContext& ctx, const Provider& b, float width) {
    const text::Layout caption = text::layout_line(b.label, Face::Semibold, 12, theme::white(255));
    components::Response r =
        components::allocate(components::make_id(b.label), ImVec2(width, caption.size.y + 12));
    paint::Painter p = paint::Painter::current();
    p.add(paint::RectShape{r.rect, 8, r.hovered ? theme::white(46) : theme::white(26), {}});
    if (r.focused) {
        ImRect ring = r.rect;
        ring.Expand(2);
        p.add(paint::RectShape{ring, 10, std::nullopt, {1, kAmber}});
    }
    const float total = 13 + 6 + caption.size.x;
    const float x = r.rect.GetCenter().x - total / 2;
    const float cy = r.rect.GetCenter().y;
    // Without a loaded texture the logo is skipped but the caption keeps its place at x + 19, so
    // all three buttons line up.
    if (b.logo != nullptr && b.logo->id != nullptr)
        p.add(paint::ImageShape{b.logo->id,
                                ImRect(ImVec2(x, cy - 6.5f - b.lift), ImVec2(x + 13, cy + 6.5f - b.lift))});
    text::paint(p.draw_list(), ImVec2(x + 19, cy - caption.size.y / 2), caption);
    a11y::record_item(a11y::Role::Button, b.label);
    if (r.clicked) ctx.actions.push_back(app::Action::BrowserSignIn{b.provider});
}

void sign_in_choices(ui::ScreenContext& ctx) {
    ItemSpacing spacing(8);
    const float row = ImGui::GetContentRegionAvail().x;
    // Three buttons with two 6-point gaps: a 300-point row gives (300 - 12) / 3 = 96 each.
    const float width = std::max((row - 12) / 3, 1.0f);
    const std::array<Provider, 3> providers = {{
        {"Google", app::SignInProvider::Google, &ctx.images.google, 0},
        {"GitHub", app::SignInProvider::GitHub, &ctx.images.github, 0},
        {"Apple", app::SignInProvider::Apple, &ctx.images.apple, 1},
    }};
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, 6);
        provider_button(ctx, providers[i], width);
    }
    ImGui::EndGroup();
    // "Use email and password", the mail icon at its left.
    const std::string_view link = "Use email and password";
    const text::Layout text = text::layout_line(link, Face::Medium, 11.5f, kGrey);
    components::Response r = components::allocate(components::make_id(link),
                                                  ImVec2(text.size.x + 19, std::max(text.size.y, 13.0f)));
    paint::Painter p = paint::Painter::current();
    const float cy = r.rect.GetCenter().y;
    theme::paint_icon(p, ImRect(ImVec2(r.rect.Min.x, cy - 6.5f), ImVec2(r.rect.Min.x + 13, cy + 6.5f)),
                      theme::IconKind::Mail, kGrey);
    text::paint(p.draw_list(), ImVec2(r.rect.Min.x + 19, cy - text.size.y / 2), text);
    a11y::record_item(a11y::Role::Link, link);
    // Switches to the email form directly in UI state, with no action; card_body shows the form
    // from the next frame.
    if (r.clicked) ctx.ui.account_use_email = true;
}

// Spinner 12, gap 8, the message clipped to one row, gap 8, then Cancel. The message width is
// fixed, so Cancel always sits at label_x + label_width + 8; with a 300-point row and a 40-point
// Cancel the message gets 232.
void browser_pending(ui::ScreenContext& ctx) {
    ItemSpacing spacing(8);
    const float row = ImGui::GetContentRegionAvail().x;
    const std::string_view cancel = "Cancel";
    const float cancel_width = text::layout_line(cancel, Face::Regular, 12, kGrey).size.x;
    ImGui::BeginGroup();
    components::paint_spinner(12, kGrey, ctx.env);
    ImGui::SameLine();
    const float label_width = std::max(row - 12 - 8 - cancel_width - 8, 1.0f);
    const text::Layout waiting =
        components::one_row("Finish signing in in your browser\u2026", Face::Regular, 12, kGrey, label_width);
    const ImVec2 label_at = ImGui::GetCursorScreenPos();
    components::text_block(waiting);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(label_at.x + label_width + 8, label_at.y));
    if (components::link_button(cancel, 12, Face::Regular, kGrey).clicked)
        ctx.actions.push_back(app::Action::CancelSignIn{});
    ImGui::EndGroup();
}

// One framed single-line field; true when Enter was pressed in it.
bool field_box(std::string_view id, std::string& text, std::string_view hint, bool masked) {
    // The toolkit's frame colour and padding are pushed for the field only and popped in reverse
    // order after it; the box frame closes when the function returns.
    components::Frame frame(components::FrameStyle{{10, 10, 7, 7}, theme::white(15), theme::white(26), 8});
    // The box is the field's frame: the toolkit's own is not drawn.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    const bool enter = components::text_field(id, text, hint, ImGui::GetContentRegionAvail().x, masked).enter;
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    return enter;
}

// Enter in the password field submits; Enter in the email field is ignored. The button is disabled
// until both fields have text and no sign-in is pending.
void email_form(ui::ScreenContext& ctx) {
    ItemSpacing spacing(6);
    const bool pending = ctx.model.account.pending;
    field_box("account-email", ctx.ui.account_email, "Email", false);
    const bool submitted = field_box("account-password", ctx.ui.account_password, "Password", true);
    const bool ready = !ctx.ui.account_email.empty() && !ctx.ui.account_password.empty() && !pending;
    const float row = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string_view caption = pending ? "Signing in\u2026" : "Sign In";
    const ImVec2 caption_size = text::layout_line(caption, Face::Semibold, 13, theme::white(255)).size;
    const float back_height = text::layout_line("Back", Face::Regular, 12, kGrey).size.y;
    // The full pill is its caption and 32 x 16 points; Back sits level with its middle.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max((caption_size.y + 16 - back_height) / 2, 0.0f)));
    if (components::link_button("Back", 12, Face::Regular, kGrey).clicked) ctx.ui.account_use_email = false;
    ImGui::SameLine();
    // Right-aligns the pill on the row's top line, taking its width as caption plus 32.
    ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(row - (caption_size.x + 32), 0.0f), at.y));
    ImGui::BeginDisabled(!ready);
    const bool clicked = components::button(caption, components::ButtonForm::Full).clicked;
    ImGui::EndDisabled();
    ImGui::EndGroup();
    // Button and Enter both pass the same ready check, so a pending sign-in or an empty field
    // never sends a second request; the action carries the typed email and password.
    if ((clicked || submitted) && ready)
        ctx.actions.push_back(app::Action::PasswordSignIn{ctx.ui.account_email, ctx.ui.account_password});
}

}  // namespace

// The header shows when asked for or when signed in, and a signed-in card stops after it. Email
// mode wins over pending, so a pending password sign-in keeps the form with "Signing in…", while a
// pending browser sign-in shows the wait row. The error line goes under whichever body was drawn.
void card_body(ui::ScreenContext& ctx, bool header, bool signed_in) {
    ItemSpacing spacing(10);
    if (header || signed_in) header_row(ctx, signed_in);
    if (signed_in) return;
    const auto& account = ctx.model.account;
    if (ctx.ui.account_use_email) {
        email_form(ctx);
    } else if (account.pending) {
        browser_pending(ctx);
    } else {
        sign_in_choices(ctx);
    }
    if (account.error) components::label_ref(*account.error, 11.5f, Face::Regular, kRed);
}

void show_card(ui::ScreenContext& ctx, bool header) {
    const bool signed_in = ctx.model.account.signed_in.has_value();
    // While signed in, each frame leaves email mode and wipes the typed password, so a later
    // sign-out starts at the provider choices with no password left in memory.
    if (signed_in) {
        ctx.ui.account_use_email = false;
        pv::wipe(ctx.ui.account_password);
    }
    // The border turns green when signed in; the padding is 12 on each side and the corners 14.
    components::Frame frame(components::FrameStyle{
        {12, 12, 12, 12}, theme::white(18), signed_in ? Rgba{32, 71, 46, 89} : theme::white(26), 14});
    card_body(ctx, header, signed_in);
}

}  // namespace account
