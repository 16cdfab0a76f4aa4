// [SECTION] Window and modals
// [SECTION] Tab bar
// [SECTION] Page

#include "ui/settings/window.h"

#include <algorithm>
#include <cmath>

#include "ui/a11y/recorder.h"
#include "ui/cards/account/account_card.h"
#include "ui/cards/vesmark_link.h"
#include "ui/components/frame.h"
#include "ui/components/response.h"
#include "ui/components/text.h"
#include "ui/input/frame_input.h"
#include "ui/paint/shapes.h"
#include "ui/settings/frame.h"
#include "ui/settings/groups.h"
#include "ui/text/layout.h"

namespace settings {

namespace {

// Paints a filled rectangle with the given corner radius through paint::RectShape, leaving the
// shape's last field empty.
void fill(ImDrawList* l, const ImRect& r, std::uint8_t corner, theme::Rgba color) {
    paint::draw(l, paint::RectShape{r, corner, color, {}});
}

// Escape counts when either the app's own input layer or ImGui reports it; ImGui's check ignores
// key repeat.
bool escape_pressed() {
    return input::key_pressed(input::kEscapeKey) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

// The look every group of the window draws with: the accent for pressed
// widgets and highlights, the window's buttons and the 8 x 8 spacing.
class WindowStyle {
public:
    // Pushes ten colours and four style variables for the scope of the object; the destructor pops
    // the same counts, so pushes made in between must be popped before it ends.
    WindowStyle() {
        const ImVec4 accent = ImGui::ColorConvertU32ToFloat4(theme::to_imgui(kAccent));
        // The soft accent is the accent at 35% opacity, used for hover, header and selection
        // backgrounds.
        const ImVec4 accent_soft(accent.x, accent.y, accent.z, 0.35f);
        const std::pair<ImGuiCol, ImVec4> colors[] = {
            {ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(theme::to_imgui(theme::white(0x1A)))},
            {ImGuiCol_ButtonHovered, ImGui::ColorConvertU32ToFloat4(theme::to_imgui(theme::white(0x24)))},
            {ImGuiCol_ButtonActive, ImGui::ColorConvertU32ToFloat4(theme::to_imgui(theme::white(0x33)))},
            {ImGuiCol_FrameBgActive, accent_soft},
            {ImGuiCol_CheckMark, accent},
            {ImGuiCol_Header, accent_soft},
            {ImGuiCol_HeaderHovered, accent_soft},
            {ImGuiCol_HeaderActive, accent},
            {ImGuiCol_TextSelectedBg, accent_soft},
            {ImGuiCol_NavHighlight, accent},
        };
        for (const auto& [idx, c] : colors) ImGui::PushStyleColor(idx, c);
        // The colour count is stored so the destructor pops exactly as many colours as the array
        // pushed.
        color_count_ = static_cast<int>(std::size(colors));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(11, 4));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    }
    ~WindowStyle() {
        ImGui::PopStyleVar(4);
        ImGui::PopStyleColor(color_count_);
    }
    // Copying is deleted so each push is popped once, by a single destructor.
    WindowStyle(const WindowStyle&) = delete;
    WindowStyle& operator=(const WindowStyle&) = delete;

private:
    int color_count_ = 0;
};

// While an uninstall is underway, the confirmation is forced shut and the status dialog is shown
// instead. When idle, the status dialog closes and the confirmation shows only while
// settings_uninstall is set.
void uninstall_modals(ui::ScreenContext& ctx, const ImRect& over) {
    const model::Uninstall& u = ctx.model.system.uninstall;
    if (!u.idle()) {
        // A confirmation left open (or set by a saved model) gives way.
        ctx.ui.settings_uninstall = false;
        close_modal("settings-uninstall");
        bool dismissed = false;
        const bool close =
            modal("settings-uninstall-status", over, 380, [&] { uninstall_progress_dialog(ctx, dismissed); });
        // While files are being removed, backdrop clicks and Escape are ignored; in any other
        // non-idle state, closing the dialog dismisses it through an action.
        if (u.state != model::Uninstall::State::Removing && (dismissed || close))
            ctx.actions.push_back(app::Action::DismissUninstall{});
        return;
    }
    close_modal("settings-uninstall-status");
    if (!ctx.ui.settings_uninstall) {
        close_modal("settings-uninstall");
        return;
    }
    // Closing the confirmation by backdrop or Escape clears the flag, so it stays closed on later
    // frames.
    if (modal("settings-uninstall", over, 380, [&] { uninstall_confirm_dialog(ctx); }))
        ctx.ui.settings_uninstall = false;
}

}  // namespace

// [SECTION] Window and modals
float show_settings_window(ui::ScreenContext& ctx) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect rect(origin, ImVec2(origin.x + kWindowWidth, origin.y + kWindowHeight));
    // The whole 520 x 480 area is filled before the child opens, because the child is drawn
    // without a background.
    fill(ImGui::GetWindowDrawList(), rect, 0, theme::opaque(0x1E1E1E));
    ImGui::BeginChild(
        "settings-window", rect.GetSize(), false,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    tabs(rect, ctx);
    ImGui::EndChild();
    // The modals are drawn after EndChild, outside the child window, and are centred over the full
    // window rectangle.
    uninstall_modals(ctx, rect);
    return kWindowHeight;
}

bool modal(const char* id, const ImRect& over, float width, const std::function<void()>& content) {
    // Opening only when the popup is not yet open lets it persist across frames without being
    // reopened every frame.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const float pad = 16;
    ImGui::SetNextWindowPos(over.GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Width is fixed at the content width plus padding on both sides, so 380 gives a 412-wide
    // window; height is free and follows the content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width + 2 * pad, 0), ImVec2(width + 2 * pad, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, pad));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    bool close = false;
    // With no open flag, the modal has no close button; it closes only through the owner acting on
    // the returned value or calling close_modal.
    if (ImGui::BeginPopupModal(id, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // The modal is topmost when it is the last entry on the open-popup stack, so a modal
        // covered by another one ignores clicks and keys meant for the top one.
        const bool topmost = !g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window == window;
        // Skipping the first frame keeps the click or key that opened the modal from closing it at
        // once.
        if (topmost && !window->Appearing) {
            const bool backdrop = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                                  !window->Rect().Contains(ImGui::GetIO().MousePos);
            close = backdrop || escape_pressed();
        }
        // When an accessibility recorder is active, a window node is pushed so items drawn by
        // `content` nest under it; it is popped after the content.
        if (a11y::Recorder* rec = a11y::current()) {
            a11y::Node node;
            node.role = a11y::Role::Window;
            node.label = id;
            node.rect = window->Rect();
            rec->push(std::move(node));
        }
        content();
        if (a11y::Recorder* rec = a11y::current()) rec->pop();
        ImGui::EndPopup();
    }
    // The three style variables are popped whether or not the popup began, matching the three
    // pushes above.
    ImGui::PopStyleVar(3);
    return close;
}

// The id is hashed in the current id scope, so this must be called under the same ID stack as the
// matching modal() call.
void close_modal(const char* id) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID popup = ImGui::GetID(id);
    for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
        if (g.OpenPopupStack[n].PopupId == popup) {
            // ClosePopupToLevel closes this popup and every popup above it, without returning
            // focus to the window beneath.
            ImGui::ClosePopupToLevel(n, false);
            return;
        }
    }
}

// [SECTION] Tab bar
std::size_t shown_tab(std::uint64_t stored) {
    // A stored 7 shows tab 3; values from 0 to 3 pass through unchanged.
    return static_cast<std::size_t>(std::min<std::uint64_t>(stored, 3));
}

bool separator_before(std::size_t i, std::size_t selected) {
    // With tab 1 open, only tab 3 gets a separator; with tab 3 open, tabs 1 and 2 do.
    return i != 0 && i != selected && i != selected + 1;
}

namespace {

void header(const ImRect& rect, ui::ScreenContext& ctx) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect head(at, ImVec2(at.x + rect.GetWidth(), at.y + kHeaderHeight));
    // The header strip is registered as an interactive item; the cursor after it is saved and
    // restored at the end, so the page starts below the header.
    components::interact(ImGui::GetID("settings-header"), head, false);
    const ImVec2 after = ImGui::GetCursorScreenPos();

    std::array<text::Layout, 4> names;
    float total = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = text::layout_line(kTabNames[i], theme::Face::Regular, 13, theme::white(255));
        // Each tab is its rounded text width plus 24; the control adds 2 on each side, giving
        // total + 4.
        total += std::round(names[i].size.x) + 24;
    }
    const float control_w = total + 4;
    const float cy = head.Min.y + 22;
    // The segmented control is 24 tall, centred horizontally, with its middle 22 below the header
    // top.
    const ImRect control(ImVec2(head.GetCenter().x - control_w / 2, cy - 12),
                         ImVec2(head.GetCenter().x + control_w / 2, cy + 12));
    ImDrawList* l = ImGui::GetWindowDrawList();
    fill(l, control, 7, theme::white(0x12));

    const std::size_t s = shown_tab(ctx.ui.settings_tab);
    float x = control.Min.x + 2;
    ImGui::PushID("settings-tab");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const float w = std::round(names[i].size.x) + 24;
        // Tabs are 20 tall and start 2 below the control's top, leaving a 2-point inset above and
        // below.
        const ImRect tab(ImVec2(x, control.Min.y + 2), ImVec2(x + w, control.Min.y + 22));
        x += w;
        ImGui::SetCursorScreenPos(tab.Min);
        const components::Response r =
            components::interact(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), tab);
        const bool selected = i == s;
        if (selected) {
            fill(l, tab, 5, theme::white(0x33));
        } else {
            if (r.hovered) fill(l, tab, 5, theme::white(0x0D));
            if (separator_before(i, s)) {
                const float mid = tab.GetCenter().y;
                fill(l, ImRect(ImVec2(tab.Min.x, mid - 6), ImVec2(tab.Min.x + 1, mid + 6)), 0,
                     theme::white(0x24));
            }
        }
        if (r.focused) l->AddRect(tab.Min, tab.Max, theme::to_imgui(kAccent), 5, 0, 1.0f);
        // The cached layout is copied so its colour can change per tab without touching `names`.
        text::Layout name = names[i];
        name.spans[0].color = selected ? theme::white(255) : theme::white(0xD9);
        text::paint(l, ImVec2(tab.GetCenter().x - name.size.x / 2, tab.GetCenter().y - name.size.y / 2),
                    name);
        a11y::record_item(a11y::Role::Button, kTabNames[i], selected);
        // A click only stores the index; the new tab's page is drawn starting on the next frame.
        if (r.clicked) ctx.ui.settings_tab = i;
    }
    ImGui::PopID();
    // A 1-point rule along the header's bottom edge separates it from the page.
    fill(l, ImRect(ImVec2(head.Min.x, head.Max.y - 1), head.Max), 0, theme::white(0x1A));
    ImGui::SetCursorScreenPos(after);
}

}  // namespace

void tabs(const ImRect& rect, ui::ScreenContext& ctx) {
    // The style object lives for the whole function, so the header and the page both draw with it,
    // and it is popped after the page child ends.
    WindowStyle style;
    header(rect, ctx);
    // Page: each tab keeps its own scroll position.
    const std::size_t s = shown_tab(ctx.ui.settings_tab);
    ImGui::PushID("settings-page");
    // The tab index joins the id stack, so each tab's "page" child is a separate window with its
    // own scroll position.
    ImGui::PushID(static_cast<int>(s));
    // The page fills the space left below the header, at least 1 and at most kPageMaxHeight.
    const float height = std::min(kPageMaxHeight, std::max(rect.Max.y - ImGui::GetCursorScreenPos().y, 1.0f));
    ImGui::BeginChild("page", ImVec2(rect.GetWidth(), height), false, ImGuiWindowFlags_NoBackground);
    // A stored scroll is applied once and then cleared, so it does not pin the page's scroll on
    // later frames.
    if (ctx.ui.settings_scroll) {
        ImGui::SetScrollY(*ctx.ui.settings_scroll);
        ctx.ui.settings_scroll.reset();
    }
    {
        // The frame's scope closes its 20-point margins before EndChild.
        components::Frame page(components::Margins{20, 20, 20, 20});
        show_settings_page(s, ctx);
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopID();
}

// [SECTION] Page
void show_settings_page(std::size_t tab, ui::ScreenContext& ctx) {
    // Vertical spacing of 14 separates the groups on every tab and is popped before returning.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 14));
    switch (tab) {
        case 0:
            group(std::nullopt, [&] { general_group(ctx); });
            group("New sessions and tasks", [&] { sessions_group(ctx); });
            group("Exact status from agent hooks", [&] { agent_hooks_group(ctx); });
            group("Notifications", [&] { notifications_group(ctx); });
            break;
        case 1: {
            group("Count in Waiting and notify", [&] { agent_kinds_group(ctx); });
            // 8 points below the group, 10 points in.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Subtracting the 14-point spacing and adding 8 places the note 8 below the group,
            // indented 10.
            ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y - 14 + 8));
            const std::string_view note = "Turned-off agents still appear in the Agents list.";
            components::text_block(text::layout_line(note, theme::Face::Regular, 11, kGrey), note);
            break;
        }
        case 2: {
            ImGuiWindow* page = ImGui::GetCurrentWindow();
            // This tab paints its whole page window, including the scrolled area, in a slightly
            // lighter grey.
            fill(page->DrawList, page->Rect(), 0, theme::opaque(0x1C1C1C));
            const std::string_view intro =
                "Pyrvane works on its own. Signing in to Vesmark adds Ask and Point & Ask answers; Vesmark "
                "Desktop "
                "shows its agents here.";
            text::Options o;
            o.wrap_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            components::text_block(
                text::layout({components::rich_text_str(intro, 12, theme::Face::Regular, kGrey)}, o), intro);
            account::show_card(ctx, true);
            group("Your own AI key", [&] { own_key_group(ctx); });
            ui::vesmark_desktop_card(ctx, false);
            break;
        }
        default:
            group(std::nullopt, [&] { updates_group(ctx); });
            group(std::nullopt, [&] { usage_counts_group(ctx); });
            group("Help", [&] { help_group(ctx); });
            group(std::nullopt, [&] { uninstall_group(ctx); });
            break;
    }
    ImGui::PopStyleVar();
}

}  // namespace settings
