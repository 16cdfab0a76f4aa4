// The Select window's gesture and overlay: what a drag, a click and the keys
// make of the selection, the dimming before and during a drag, the size
// readout in physical pixels and the hint.
#include "ui/point_ask/select_window.h"

#include <gtest/gtest.h>

#include "support.h"
#include "ui/input/frame_input.h"

namespace {

using ui::select::SelectState;

// Holds a headless 800 × 600 context and the selection state, and redraws the Select viewport each
// frame at the chosen density.
struct SelectScene {
    ui_test::Headless gui{{800, 600}};
    SelectState state;
    float density = 1;

    void frame(const ui_test::Input& in = {}) {
        // The viewport is always 780 × 580, which is the rectangle a click or Enter selects.
        gui.frame([&] { ui::select::select_viewport(state, std::nullopt, ImVec2(780, 580), false, density); },
                  in);
    }
    // Turns a point relative to the Select window into screen coordinates through window_rect.Min.
    ImVec2 at(float x, float y) const {
        return ImVec2(state.window_rect.Min.x + x, state.window_rect.Min.y + y);
    }
    // Presses at `from`, moves in steps to `to` and releases there.
    void drag(ImVec2 from, ImVec2 to, bool release = true) {
        // One frame of hovering before the press, so the press lands on a point the window already
        // knows.
        frame({from, false});
        frame({from, true});
        // Four moves of a quarter each: from x 100 to 500 they pass 200, 300, 400 and 500.
        for (int i = 1; i <= 4; ++i) {
            const float t = static_cast<float>(i) / 4;
            frame({ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), true});
        }
        // With release false the drag stays open, so tests can check the state mid-drag.
        if (release) frame({to, false});
    }
};

// Subtracts the window's top-left corner from both corners, so rectangles can be compared in
// window coordinates.
ImRect relative(const SelectState& s, const ImRect& r) {
    return ImRect(ImVec2(r.Min.x - s.window_rect.Min.x, r.Min.y - s.window_rect.Min.y),
                  ImVec2(r.Max.x - s.window_rect.Min.x, r.Max.y - s.window_rect.Min.y));
}

// Compares exactly, with EXPECT_FLOAT_EQ's four-ULP tolerance; the point values used here are
// whole numbers.
void expect_rect(const ImRect& r, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.Min.x, x0);
    EXPECT_FLOAT_EQ(r.Min.y, y0);
    EXPECT_FLOAT_EQ(r.Max.x, x1);
    EXPECT_FLOAT_EQ(r.Max.y, y1);
}

// A drag up and to the left gives the same normalised rectangle as one down and to the right, and
// the drag is over after the release.
TEST(SelectWindow, ADragSelectsItsRectangleEitherWay) {
    SelectScene forward;
    forward.frame();
    forward.drag(forward.at(100, 100), forward.at(500, 400));
    ASSERT_TRUE(forward.state.selected);
    expect_rect(relative(forward.state, forward.state.selected->rect), 100, 100, 500, 400);

    SelectScene back;
    back.frame();
    back.drag(back.at(500, 400), back.at(100, 100));
    ASSERT_TRUE(back.state.selected);
    expect_rect(relative(back.state, back.state.selected->rect), 100, 100, 500, 400);
    EXPECT_FALSE(back.state.drag);
}

// A drag only 7 wide, a click without movement, and Enter each select the whole 780 × 580 viewport
// without cancelling.
TEST(SelectWindow, SmallDragsClicksAndEnterTakeTheWholeWindow) {
    struct Row {
        const char* name;
        std::function<void(SelectScene&)> act;
    };
    const Row rows[] = {
        {"7 x 200 drag", [](SelectScene& s) { s.drag(s.at(100, 100), s.at(107, 300)); }},
        {"plain click",
         [](SelectScene& s) {
             s.frame({s.at(50, 50), false});
             s.frame({s.at(50, 50), true});
             s.frame({s.at(50, 50), false});
         }},
        {"Enter",
         [](SelectScene& s) {
             s.frame({s.at(50, 50), false, false, ImGuiKey_Enter});
         }},
    };
    for (const Row& row : rows) {
        SelectScene s;
        s.frame();
        row.act(s);
        ASSERT_TRUE(s.state.selected) << row.name;
        EXPECT_FALSE(s.state.cancelled) << row.name;
        expect_rect(relative(s.state, s.state.selected->rect), 0, 0, 780, 580);
    }
}

// Escape, or a right-button press and release, cancels both before a drag and while the left
// button is still held mid-drag; nothing is selected.
TEST(SelectWindow, EscapeAndARightClickCancelAlsoMidDrag) {
    struct Row {
        const char* name;
        bool mid_drag;
        bool escape;
    };
    for (const Row row : {Row{"Escape", false, true}, Row{"right click", false, false},
                          Row{"Escape mid-drag", true, true}, Row{"right click mid-drag", true, false}}) {
        SelectScene s;
        s.frame();
        ImVec2 where = s.at(60, 60);
        if (row.mid_drag) {
            s.drag(s.at(60, 60), s.at(300, 300), false);
            where = s.at(300, 300);
            ASSERT_TRUE(s.state.drag) << row.name;
        }
        if (row.escape) {
            // The left button keeps its held state through the Escape frame, so a mid-drag cancel
            // happens with the button still down.
            s.frame({where, row.mid_drag, false, ImGuiKey_Escape});
        } else {
            s.frame({where, row.mid_drag, true});
            s.frame({where, row.mid_drag, false});
        }
        EXPECT_TRUE(s.state.cancelled) << row.name;
        EXPECT_FALSE(s.state.selected) << row.name;
    }
}

// The tap is recorded as a window-system event for the frame and never shows in the toolkit's key
// state, yet Escape must still cancel and Enter still select.
TEST(SelectWindow, AKeyPressedAndReleasedBetweenFramesStillCounts) {
    // The window system's events of the frame: the toolkit's key state has
    // already forgotten a tap.
    for (int key : {input::kEscapeKey, input::kEnterKey}) {
        SelectScene s;
        s.frame();
        input::FrameInput events;
        events.record(input::KeyPress{key});
        events.begin_frame();
        // The events are current only for this one frame and are cleared afterwards.
        input::set_current(&events);
        s.frame();
        input::set_current(nullptr);
        EXPECT_EQ(s.state.cancelled, key == input::kEscapeKey) << key;
        EXPECT_EQ(s.state.selected.has_value(), key == input::kEnterKey) << key;
    }
}

// Before a drag one rectangle dims the whole window; during a drag four bands dim the outside,
// followed by two outline paths and the handle shapes.
TEST(SelectWindow, DimmingBeforeAndDuringADrag) {
    const ImRect w(ImVec2(0, 0), ImVec2(800, 600));
    auto idle = ui::select::overlay_shapes(w, std::nullopt);
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(std::get<paint::RectShape>(idle[0]).fill, theme::black(71));

    const ImRect s(ImVec2(100, 100), ImVec2(500, 400));
    auto during = ui::select::overlay_shapes(w, s);
    ASSERT_EQ(during.size(), 4u + 2u + 4u);
    for (int i = 0; i < 4; ++i) {
        const auto& band = std::get<paint::RectShape>(during[static_cast<std::size_t>(i)]);
        EXPECT_EQ(band.fill, theme::black(107));
        // Each band may touch the selection's edge but must not cover its inside, which is checked
        // against the rectangle shrunk by one point on each side.
        EXPECT_FALSE(band.rect.Overlaps(ImRect(ImVec2(101, 101), ImVec2(499, 399)))) << i;
    }
    EXPECT_FLOAT_EQ(std::get<paint::PathShape>(during[4]).stroke.width, 3.0f);
    EXPECT_FLOAT_EQ(std::get<paint::PathShape>(during[5]).stroke.width, 1.5f);
    const auto& handle = std::get<paint::RectShape>(during[6]);
    // The first handle is an 8 × 8 square centred on the selection's top-left corner (100, 100).
    expect_rect(handle.rect, 96, 96, 104, 104);
}

TEST(SelectWindow, ReadoutInPhysicalPixels) {
    // The size is multiplied by the density: 100 × 1.5 = 150 and 50 × 1.5 = 75.
    EXPECT_EQ(ui::select::size_readout(ImVec2(100, 50), 1.5f), "150 \u00d7 75");
    EXPECT_EQ(ui::select::size_readout(ImVec2(100, 50), 1.0f), "100 \u00d7 50");
    // A width past the int range is clamped to 2147483647 and a NaN height reads as 0.
    EXPECT_EQ(ui::select::size_readout(ImVec2(3e9f, NAN), 1.0f), "2147483647 \u00d7 0");
}

TEST(SelectWindow, HintAndReadoutAreDrawn) {
    SelectScene s;
    s.density = 1.5f;
    s.frame();
    // At density 1.5 the open 100 × 50 drag must show the readout 150 × 75 and the screen hint as
    // accessibility labels.
    s.drag(s.at(100, 100), s.at(200, 150), false);
    std::vector<std::string> labels;
    for (const auto& node : s.gui.accessibility().nodes()) labels.push_back(node.label);
    EXPECT_NE(std::find(labels.begin(), labels.end(), ui::select::kHintScreen), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "150 \u00d7 75"), labels.end());
}

}  // namespace
