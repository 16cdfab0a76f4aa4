// The Settings group frame and its rows in a GUI context without a window:
// the row rule between rows, the group-top slot, the switch row's flip in
// the frame of the click, the picker row's choices and the long label.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support.h"
#include "ui/settings/frame.h"
#include "ui/theme/color.h"

namespace {

// Filled rectangles of the rule colour in the last frame's draw data.
int rules_drawn() {
    // The count is in the same packed form the draw list writes, so equality picks out exactly the
    // rule colour.
    const ImU32 col = theme::to_imgui(settings::kRuleColor);
    int vertices = 0;
    // This is the draw data of the context's last rendered frame. It is null before any frame,
    // which the loop guards against.
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) vertices += v.col == col;
    // A filled rectangle emits four vertices. Any other shape drawn in exactly this colour would
    // skew the count.
    return vertices / 4;
}

struct Gui {
    // A 480×600 headless UI with its own context. It also records the accessibility nodes that
    // tests look up by label.
    ui_test::Headless ui{{480, 600}};
    void settle(const std::function<void()>& draw) { ui.settle(draw); }
    // These roles count as interactive when several nodes share a label.
    static bool clickable(a11y::Role r) {
        return r == a11y::Role::Button || r == a11y::Role::CheckBox || r == a11y::Role::MenuItem ||
               r == a11y::Role::TextInput || r == a11y::Role::Link;
    }
    // The node with the label, a clickable one before a label or picture.
    const a11y::Node* node(std::string_view label) {
        // A clickable match is never replaced, while a non-clickable one gives way to any later
        // match. So this returns the first clickable node, or else the last matching node.
        const a11y::Node* found = nullptr;
        for (const auto& n : ui.accessibility().nodes())
            if (n.label == label && (found == nullptr || !clickable(found->role))) found = &n;
        return found;
    }
    // Hover, press and release at the centre of the node; draw() runs each
    // frame, and `during_release` in the release frame.
    void click(std::string_view label, const std::function<void()>& draw) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        ImGui::SetCurrentContext(ui.context());
        // Pushing the previous click far into the past stops ImGui from reading this press as a
        // double-click of an earlier one.
        ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left] = -1e9;
        // Three frames, hover, press and release, because widgets report a click on release.
        ui.frame(draw, {at, false});
        ui.frame(draw, {at, true});
        ui.frame(draw, {at, false});
    }
};

// n rows draw n−1 rules: a rule separates rows and never precedes the first one.
TEST(SettingsFrame, RowRulesByRowCount) {
    struct Case {
        int rows;
        int rules;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
        SCOPED_TRACE(c.rows);
        Gui g;
        g.settle([&] {
            settings::group("Title", [&] {
                for (int i = 0; i < c.rows; ++i) settings::group_row("Row " + std::to_string(i));
            });
        });
        EXPECT_EQ(rules_drawn(), c.rules);
    }
}

// Each builder runs twice in one group, so exactly one rule means the second call drew it and the
// first did not.
TEST(SettingsFrame, EveryRowBuilderDrawsTheRuleWhenNotFirst) {
    const std::string_view options[] = {"a", "b"};
    const std::vector<std::function<void()>> rows = {
        [] { settings::group_row("Button"); },
        [] { settings::toggle_row("Switch", true); },
        [] { settings::group_note("A note"); },
        [&] {
            settings::picker_row("Picker", "a", options, [](std::string_view o) { return std::string(o); });
        },
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        Gui g;
        g.settle([&] {
            settings::group(std::nullopt, [&] {
                rows[i]();
                rows[i]();
            });
        });
        EXPECT_EQ(rules_drawn(), 1);
    }
}

// group_top gives the body's first y only while the body runs. Once the group ends, it is empty.
TEST(SettingsFrame, GroupTopSlotLivesWhileTheBodyDraws) {
    Gui g;
    std::optional<float> inside, after, first_y;
    g.settle([&] {
        settings::group("Title", [&] {
            first_y = ImGui::GetCursorScreenPos().y;
            inside = settings::group_top();
        });
        after = settings::group_top();
    });
    ASSERT_TRUE(inside.has_value());
    EXPECT_FLOAT_EQ(*inside, *first_y);
    EXPECT_FALSE(after.has_value());
    // Outside any group no row draws a rule.
    g.settle([&] {
        settings::group_row("One");
        settings::group_row("Two");
    });
    EXPECT_EQ(rules_drawn(), 0);
}

// toggle_row returns nothing on the hover and press frames. On the release frame it returns the
// flipped value.
TEST(SettingsFrame, SwitchShowsTheFlippedValueInTheClickFrame) {
    Gui g;
    bool stored = false;
    std::vector<std::optional<bool>> returned;
    auto draw = [&] { returned.push_back(settings::toggle_row("Open at login", stored)); };
    g.settle(draw);
    returned.clear();
    g.click("Open at login", draw);
    ASSERT_EQ(returned.size(), 3u);
    EXPECT_FALSE(returned[0].has_value());
    EXPECT_FALSE(returned[1].has_value());
    EXPECT_EQ(returned[2], std::optional<bool>(true));
    // The click frame's record already shows it on; the stored value is unchanged.
    EXPECT_EQ(g.node("Open at login")->checked, std::optional<bool>(true));
    // stored was never written, so the next frame shows the stored value again. Keeping the value
    // is the caller's job.
    g.ui.frame(draw);
    EXPECT_EQ(g.node("Open at login")->checked, std::optional<bool>(false));
}

// The track is 36×16, centred 18 from the row's right edge, so it ends flush at x = 200. The knob
// sits 11 in from the end that matches the value. Disabled rows scale the track colour by 89/255
// and the knob by 115/255.
TEST(SettingsFrame, SwitchColoursByValueAndDisabledArea) {
    const ImRect row(ImVec2(0, 0), ImVec2(200, 38));
    struct Case {
        bool on;
        bool disabled;
        theme::Rgba track;
        theme::Rgba knob;
    };
    const Case cases[] = {
        {true, false, settings::kAccent, theme::white(255)},
        {false, false, theme::white(0x1A), theme::opaque(0xE2E2E2)},
        {true, true, theme::scaled(settings::kAccent, 89.0f / 255),
         theme::scaled(theme::white(255), 115.0f / 255)},
        {false, true, theme::scaled(theme::white(0x1A), 89.0f / 255),
         theme::scaled(theme::opaque(0xE2E2E2), 115.0f / 255)},
    };
    for (const Case& c : cases) {
        const settings::SwitchShape s = settings::switch_shape(row, c.on, c.disabled);
        EXPECT_EQ(s.track_fill, c.track);
        EXPECT_EQ(s.knob_fill, c.knob);
        EXPECT_FLOAT_EQ(s.track.GetWidth(), 36);
        EXPECT_FLOAT_EQ(s.track.GetHeight(), 16);
        EXPECT_FLOAT_EQ(s.track.GetCenter().x, 182);
        EXPECT_FLOAT_EQ(s.knob.GetCenter().x, c.on ? s.track.Max.x - 11 : s.track.Min.x + 11);
    }
}

// Each row height is measured with the item spacing removed. A short label gives exactly
// kRowHeight. The wrapped label grows the row, and its node spans the grown height.
TEST(SettingsFrame, LongLabelGrowsTheSwitchRow) {
    Gui g;
    const std::string longer(60, 'x');
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word ";
    float short_h = 0, long_h = 0;
    g.settle([&] {
        ImVec2 a = ImGui::GetCursorScreenPos();
        settings::toggle_row("Short", false);
        short_h = ImGui::GetCursorScreenPos().y - a.y;
        a = ImGui::GetCursorScreenPos();
        settings::toggle_row(words, false);
        long_h = ImGui::GetCursorScreenPos().y - a.y;
    });
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    EXPECT_FLOAT_EQ(short_h - spacing, settings::kRowHeight);
    EXPECT_GT(long_h - spacing, settings::kRowHeight);
    EXPECT_FLOAT_EQ(g.node(words)->rect.GetHeight(), long_h - spacing);
}

// The picker lists each option by its shown label as a menu item. It returns a value only when the
// pick differs from the current one.
TEST(SettingsFrame, PickerYieldsOnlyAChange) {
    const std::string_view options[] = {"ctrl+alt+space", "ctrl+shift+space", "ctrl+alt+l", "none"};
    struct Case {
        std::string current;
        const char* pick;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"ctrl+alt+space", "Ctrl+Alt+Space", std::nullopt},
        {"ctrl+alt+space", "None", "none"},
        {"none", "Ctrl+Alt+L", "ctrl+alt+l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        Gui g;
        std::vector<std::optional<std::string>> got;
        auto draw = [&] { got.push_back(settings::hotkey_picker("Shortcut", c.current, options)); };
        g.settle(draw);
        g.click("Shortcut", draw);
        g.ui.frame(draw);  // the menu settles its size
        for (const char* item : {"Ctrl+Alt+Space", "Ctrl+Shift+Space", "Ctrl+Alt+L", "None"}) {
            const a11y::Node* n = g.node(item);
            ASSERT_NE(n, nullptr) << item;
            EXPECT_EQ(n->role, a11y::Role::MenuItem) << item;
        }
        got.clear();
        g.click(c.pick, draw);
        g.ui.frame(draw);
        std::optional<std::string> change;
        // The change shows up in one frame among several, so the loop keeps whichever frame
        // carried a value.
        for (auto& v : got)
            if (v) change = v;
        EXPECT_EQ(change, c.want);
    }
}

// A closed picker exposes only the current option's label, not the other choices.
TEST(SettingsFrame, PickerShowsTheCurrentLabel) {
    const std::string_view options[] = {"ctrl+alt+space", "none"};
    Gui g;
    g.settle([&] { settings::hotkey_picker("Shortcut", "none", options); });
    EXPECT_NE(g.node("None"), nullptr);
    EXPECT_EQ(g.node("Ctrl+Alt+Space"), nullptr);
}

// Buttons are laid out leftward from x = 400, with the first button rightmost. A disabled button
// yields nothing when clicked. An enabled one returns its index.
TEST(SettingsFrame, DisabledButtonDoesNotClick) {
    Gui g;
    std::vector<std::optional<std::size_t>> got;
    const settings::RowButton buttons[] = {{"Right", {}, true}, {"Left", {}, false}};
    auto draw = [&] {
        got.push_back(settings::right_buttons(buttons, 400, 50));
        ImGui::Dummy(ImVec2(10, 100));
    };
    g.settle(draw);
    const a11y::Node* right = g.node("Right");
    const a11y::Node* left = g.node("Left");
    ASSERT_TRUE(right && left);
    EXPECT_FLOAT_EQ(right->rect.Max.x, 400);
    EXPECT_LT(left->rect.Max.x, right->rect.Min.x);
    EXPECT_FALSE(left->enabled);
    got.clear();
    g.click("Left", draw);
    for (auto& v : got) EXPECT_FALSE(v.has_value());
    got.clear();
    g.click("Right", draw);
    EXPECT_EQ(got.back(), std::optional<std::size_t>(0));
}

}  // namespace
