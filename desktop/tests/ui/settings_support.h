// A Settings screen in a GUI context without a window: the view model, UI
// state and action list it draws with, clicks and keys aimed at the nodes
// of its accessibility record, and the helpers the Settings tests share.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"
#include "ui/input/frame_input.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/color.h"

namespace settings_test {

struct Screen {
    ui_test::Headless gui;
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    std::function<void(ui::ScreenContext&)> draw;

    Screen(ImVec2 size, std::function<void(ui::ScreenContext&)> paint) : gui(size), draw(std::move(paint)) {
        input::set_current(&keys);
    }
    ~Screen() { input::set_current(nullptr); }

    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame(
            [&] {
                ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
                draw(ctx);
            },
            in);
    }
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    static bool clickable(a11y::Role r) {
        return r == a11y::Role::Button || r == a11y::Role::CheckBox || r == a11y::Role::MenuItem ||
               r == a11y::Role::TextInput || r == a11y::Role::Link;
    }
    // The node with the label, a clickable one before a label or picture.
    const a11y::Node* node(std::string_view label) {
        const a11y::Node* found = nullptr;
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label && (found == nullptr || !clickable(found->role))) found = &n;
        return found;
    }
    bool has(std::string_view label) { return node(label) != nullptr; }
    void click_at(ImVec2 at) {
        ImGui::SetCurrentContext(gui.context());
        ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left] = -1e9;
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    void click(std::string_view label) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        click_at(n->rect.GetCenter());
    }
    void press_escape() {
        keys.record(input::KeyPress{input::kEscapeKey});
        frame();
        frame();
    }
    template <class T>
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& a : actions) n += std::holds_alternative<T>(a.v);
        return n;
    }
    template <class T>
    const T* last() const {
        for (auto it = actions.rbegin(); it != actions.rend(); ++it)
            if (const T* a = std::get_if<T>(&it->v)) return a;
        return nullptr;
    }
};

// Filled rectangles of a colour in the last frame's draw data.
inline int rects_of(theme::Rgba color) {
    const ImU32 col = theme::to_imgui(color);
    int vertices = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) vertices += v.col == col;
    return vertices / 4;
}

}  // namespace settings_test
