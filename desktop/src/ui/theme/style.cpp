/*
 * Turns the theme's constants into Dear ImGui state. apply_style resets a style to the dark
 * defaults and overwrites colours and metrics from a Visuals. text_style looks up a text role by
 * name. install_fonts makes a bank the active one, bakes the five text roles, and sets the body
 * font and the style on one context.
 */
#include "ui/theme/style.h"

namespace theme {

namespace {

// Reaches ImGui's float colour through the packed 32-bit form that to_imgui gives.
ImVec4 v4(Rgba c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

}  // namespace

const TextStyle& text_style(std::string_view role) {
    for (const TextStyle& s : kTextStyles) {
        if (s.role == role) return s;
    }
    // An unknown role falls back to the second entry, "body".
    return kTextStyles[1];
}

void apply_style(ImGuiStyle& style, const Visuals& v) {
    // Resetting first means nothing from an earlier call survives; whatever is not set below keeps
    // ImGui's dark default.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = v4(v.text);
    c[ImGuiCol_TextDisabled] = v4(v.noninteractive_fg_stroke);
    c[ImGuiCol_WindowBg] = v4(v.window_fill);
    c[ImGuiCol_PopupBg] = v4(v.window_fill);
    c[ImGuiCol_ChildBg] = v4(v.panel_fill);
    c[ImGuiCol_Border] = v4(v.window_stroke);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = v4(v.inactive_fill);
    c[ImGuiCol_FrameBgHovered] = v4(v.hovered_fill);
    c[ImGuiCol_FrameBgActive] = v4(v.active_fill);
    c[ImGuiCol_Button] = v4(v.inactive_fill);
    c[ImGuiCol_ButtonHovered] = v4(v.hovered_fill);
    c[ImGuiCol_ButtonActive] = v4(v.active_fill);
    c[ImGuiCol_Header] = v4(v.inactive_fill);
    c[ImGuiCol_HeaderHovered] = v4(v.hovered_fill);
    c[ImGuiCol_HeaderActive] = v4(v.active_fill);
    c[ImGuiCol_CheckMark] = v4(v.text);
    c[ImGuiCol_SliderGrab] = v4(v.hovered_bg_stroke);
    c[ImGuiCol_SliderGrabActive] = v4(v.active_bg_stroke);
    c[ImGuiCol_Separator] = v4(v.inactive_bg_stroke);
    c[ImGuiCol_SeparatorHovered] = v4(v.hovered_bg_stroke);
    c[ImGuiCol_SeparatorActive] = v4(v.active_bg_stroke);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = v4(v.inactive_bg_stroke);
    c[ImGuiCol_ScrollbarGrabHovered] = v4(v.hovered_bg_stroke);
    c[ImGuiCol_ScrollbarGrabActive] = v4(v.active_bg_stroke);
    c[ImGuiCol_TextSelectedBg] = v4(v.selection_fill);
    c[ImGuiCol_NavHighlight] = v4(kAccent);
    c[ImGuiCol_DragDropTarget] = v4(kAccent);
    style.ItemSpacing = v.item_spacing;
    style.FramePadding = v.button_padding;
    style.WindowPadding = v.window_margin;
    style.ScrollbarSize = v.scroll_bar_width;
    style.WindowBorderSize = v.stroke_width;
    style.PopupBorderSize = v.stroke_width;
    style.ChildBorderSize = 0;
    style.FrameBorderSize = 0;
    style.WindowMinSize = ImVec2(1, 1);
}

void install_fonts(ImGuiContext* ctx, FontBank& bank,
                   std::optional<std::span<const std::uint8_t>> /*system_font*/) {
    set_active_bank(&bank);
    for (const TextStyle& s : kTextStyles) bank.want(s.face, s.size);
    bank.bake_pending();
    // GetIO and GetStyle act on the current context, so ctx is made current for them and the
    // previous context is restored afterwards.
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = bank.get(text_style("body").face, text_style("body").size).font;
    apply_style(ImGui::GetStyle());
    ImGui::SetCurrentContext(prev);
}

// Passes no system font, so only the embedded fonts are installed.
void load_system_font(ImGuiContext* ctx, FontBank& bank) { install_fonts(ctx, bank, std::nullopt); }

}  // namespace theme
