// Tooltips and drop-down lists inside their window: each surface is a window
// of its own and whatever is drawn past its edges is cut off, so a tooltip
// wraps to the window and a list is moved (and, taller than the window,
// shortened to scroll) until all of it shows.
#include "ui/components/popup_place.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/support.h"

namespace {

const ImVec2 kWindow{260, 240};

// The shown window of the context with any of these flags, drawn last.
const ImGuiWindow* shown_with(ImGuiWindowFlags flags) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* found = nullptr;
    for (const ImGuiWindow* w : g.Windows)
        if ((w->Flags & flags) != 0 && w->Active && !w->Hidden) found = w;
    return found;
}

void expect_inside(const ImGuiWindow* w) {
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Pos.x, 0);
    EXPECT_GE(w->Pos.y, 0);
    EXPECT_LE(w->Pos.x + w->Size.x, kWindow.x);
    EXPECT_LE(w->Pos.y + w->Size.y, kWindow.y);
}

TEST(PopupPlace, ALongTooltipWrapsInsideTheWindow) {
    ui_test::Headless gui(kWindow);
    const std::string text =
        "Show me on screen: Pyrvane looks at your screen and points at the control to use next, step by "
        "step.";
    for (const ImVec2 pointer : {ImVec2(250, 20), ImVec2(10, 230), ImVec2(130, 120)}) {
        SCOPED_TRACE(std::to_string(pointer.x) + "," + std::to_string(pointer.y));
        const ImGuiWindow* tip = nullptr;
        for (int i = 0; i < 6; ++i)
            gui.frame(
                [&] {
                    components::tooltip(text);
                    tip = shown_with(ImGuiWindowFlags_Tooltip);
                },
                {pointer, false});
        ImGui::SetCurrentContext(gui.context());
        expect_inside(tip);
        if (tip == nullptr) continue;
        // Wrapped: narrower than the text on one line.
        EXPECT_LT(tip->Size.x, ImGui::CalcTextSize(text.c_str()).x);
    }
}

TEST(PopupPlace, AListIsMovedInsideAndALongOneScrolls) {
    struct Case {
        const char* what;
        ImVec2 opened_at;
        int rows;
        bool placed;  // hung from a button's corner by its caller
    };
    const Case cases[] = {
        {"opened near the bottom", {40, 200}, 5, false},
        {"opened near the right edge", {240, 40}, 3, false},
        {"taller than the window", {40, 20}, 30, false},
        {"hung below a button near the bottom", {250, 220}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui_test::Headless gui(kWindow);
        const ImGuiWindow* list = nullptr;
        for (int frame = 0; frame < 5; ++frame)
            gui.frame(
                [&] {
                    if (frame == 0) {
                        ImGui::SetNextWindowPos(c.opened_at);
                        ImGui::OpenPopup("list");
                    }
                    if (c.placed) ImGui::SetNextWindowPos(c.opened_at, ImGuiCond_Always, ImVec2(1, 0));
                    components::keep_popup_inside("list");
                    if (components::ListStyle style; ImGui::BeginPopup("list")) {
                        for (int i = 0; i < c.rows; ++i)
                            components::list_row(("Get agent number " + std::to_string(i)).c_str());
                        ImGui::EndPopup();
                    }
                    list = shown_with(ImGuiWindowFlags_Popup);
                },
                {c.opened_at, false});
        ImGui::SetCurrentContext(gui.context());
        expect_inside(list);
        if (list == nullptr) continue;
        // Rows as tall as a button, with room around them.
        EXPECT_GE(list->Size.y, std::min(kWindow.y - 2 * components::kEdgeMargin, 24.0f * c.rows));
    }
}

}  // namespace
