// The pill's body: glow, logo tint, badge, status dot, rail selection, the
// tips and the clicks, on a headless GUI context.
#include "ui/pill/home_panel.h"

#include <gtest/gtest.h>

#include "support.h"

namespace {

using ui::PillClick;

// Exact float equality: the tests expect whole-pixel positions.
bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
bool same(const ImRect& a, const ImRect& b) { return same(a.Min, b.Min) && same(a.Max, b.Max); }

model::Agent agent(model::AgentState state) {
    model::Agent a;
    a.id = "a";
    a.state = state;
    return a;
}

struct Pill : ::testing::Test {
    // The window is the expanded pill's size; collapsed draws use only its top 50 by 50.
    ui_test::Headless gui{{50, 213}};
    model::Model model;
    assets::Assets images;
    std::vector<paint::Shape> shapes;
    ui::PillResult result;

    void draw(bool expanded, const ui_test::Input& input = {}) {
        gui.frame(
            [&] {
                // Cleared each frame, so shapes holds only the last frame's painting.
                shapes.clear();
                result =
                    ui::home_panel(ImRect(0, 0, 50, expanded ? 213 : 50), model, images, expanded, &shapes);
            },
            input);
    }
    std::vector<paint::CircleShape> circles() const {
        std::vector<paint::CircleShape> out;
        for (const auto& s : shapes)
            if (auto* c = std::get_if<paint::CircleShape>(&s)) out.push_back(*c);
        return out;
    }
    // The first image shape is taken as the logo.
    const paint::ImageShape* logo() const {
        for (const auto& s : shapes)
            if (auto* i = std::get_if<paint::ImageShape>(&s)) return i;
        return nullptr;
    }
    // A primary click at `at`: press, then release.
    void click(ImVec2 at, bool expanded) {
        // A hover frame first, so the pointer is already over the target when the press arrives.
        draw(expanded, {at, false});
        draw(expanded, {at, true});
        draw(expanded, {at, false});
    }
};

TEST(PillGlow, ColourRadiusAndStrength) {
    model::Model m;
    // An empty model gives no glow.
    EXPECT_FALSE(ui::pill_glow(m));
    m.agents.push_back(agent(model::AgentState::Working));
    auto working = ui::pill_glow(m);
    ASSERT_TRUE(working);
    EXPECT_EQ(working->color, theme::opaque(0xFF9500));
    EXPECT_EQ(working->radius, 15.3f);
    m.inbox.earlier.push_back("a");
    // An earlier inbox entry changes the colour and sets strength 0.25.
    EXPECT_EQ(ui::pill_glow(m)->color, theme::opaque(0xFAB845));
    EXPECT_EQ(ui::pill_glow(m)->strength, 0.25f);
    m.inbox.fresh.push_back("b");
    // A fresh entry raises the radius and strength over the earlier-only case.
    EXPECT_EQ(ui::pill_glow(m)->radius, 17.85f);
    EXPECT_EQ(ui::pill_glow(m)->strength, 0.55f);
    // 0.35 x 0.55 x (1 - k / 8), in whole steps of 1/255.
    EXPECT_EQ(ui::glow_alpha(0.55f, 0), 49);
    // Rounded to nearest: 0.35 × 0.55 × 0.5 × 255 is 24.5 and becomes 25, while 0.35 × 0.25 × 1/8
    // × 255 is 2.8 and becomes 3.
    EXPECT_EQ(ui::glow_alpha(0.55f, 4), 25);
    EXPECT_EQ(ui::glow_alpha(0.25f, 7), 3);
    EXPECT_EQ(ui::pill_tip(0), "Ask Pyrvane");
    // A nonzero count is prefixed to the plain tip with " · ".
    EXPECT_EQ(ui::pill_tip(3), "3 new, waiting on you · Ask Pyrvane");
}

TEST_F(Pill, IdleHasNoGlowAndAnIdleLogoAtEightyPercent) {
    draw(false);
    EXPECT_TRUE(circles().empty());
    ASSERT_NE(logo(), nullptr);
    // 204 of 255 is eighty percent.
    EXPECT_EQ(logo()->tint, theme::white(204));
    // The logo is inset 8 on each side of the 50 by 50 pill.
    EXPECT_TRUE(same(logo()->rect, ImRect(8, 8, 42, 42)));
    draw(false, {{25, 25}, false});
    EXPECT_EQ(result.tip, "Ask Pyrvane");
}

TEST_F(Pill, ThreeNewEntriesGlowStronglyWithABadge) {
    model.inbox.fresh = {"a", "b", "c"};
    draw(false);
    // The second frame hovers the centre so that result carries a tip.
    draw(false, {{25, 25}, false});
    auto glow = circles();
    ASSERT_EQ(glow.size(), 8u);
    EXPECT_EQ(glow[0].radius, 17.85f);
    // Eight rings from 17.85, each 1.125 wider than the last, all centred on the pill.
    EXPECT_NEAR(glow[7].radius, 17.85f + 7 * 1.125f, 1e-4);
    EXPECT_TRUE(same(glow[0].center, ImVec2(25, 25)));
    EXPECT_EQ(logo()->tint, theme::white(255));
    bool badge = false;
    for (const auto& s : shapes)
        if (auto* r = std::get_if<paint::RectShape>(&s); r && r->rect.Min.y == 28 && r->rect.Max.y == 45)
            badge = true;
    EXPECT_TRUE(badge);
    ASSERT_TRUE(result.tip);
    EXPECT_EQ(result.tip->substr(0, 1), "3");
    EXPECT_GT(result.tip_size.x, 0);
}

TEST_F(Pill, FailedEngineShowsARedDotWithItsOwnTip) {
    model.engine = model::EngineHealth::failed("no such program");
    draw(false);
    // Hovering the top-right corner where the dot is gives the engine's message as the tip;
    // hovering elsewhere gives the ordinary tip.
    draw(false, {{39, 11}, false});
    bool red = false;
    // The red dot is a circle of radius 7 with this fill.
    for (const auto& c : circles()) red = red || (c.radius == 7 && c.fill == theme::opaque(0xED5C5C));
    EXPECT_TRUE(red);
    EXPECT_EQ(result.tip, "Pyrvane's engine isn't running: no such program");
    draw(false, {{15, 35}, false});
    EXPECT_EQ(result.tip, "Ask Pyrvane");
}

TEST_F(Pill, RailOnlyWhenExpandedWithItsSelection) {
    draw(false);
    // Collapsed, only one node exists; expanded adds four rail buttons after it, so nodes[4] is
    // the fourth rail button.
    EXPECT_EQ(gui.accessibility().nodes().size(), 1u);
    model.panel = model::View::Agents;
    draw(true);
    const auto& nodes = gui.accessibility().nodes();
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[4].label, "Your agents");
    // Rail buttons start at y 61, every 38, each 32 high, from x 9 to 41: the fourth spans 175 to
    // 207.
    EXPECT_TRUE(same(nodes[4].rect, ImRect(9, 61 + 3 * 38, 41, 61 + 3 * 38 + 32)));
    // The selected fourth button has its circle behind it.
    bool behind = false;
    // The selection circle is radius 16 at the button's middle, y 191.
    for (const auto& c : circles()) behind = behind || (c.radius == 16 && c.center.y == 61 + 3 * 38 + 16);
    EXPECT_TRUE(behind);
}

TEST_F(Pill, ClicksAnswerWhatTheFrameApplies) {
    // Clicking the collapsed logo gives the same click as the first rail button.
    click({25, 25}, false);
    EXPECT_EQ(result.click, PillClick::ToggleAssistant);
    struct Case {
        int index;
        PillClick click;
    };
    for (const Case& c : {Case{0, PillClick::ToggleAssistant}, Case{1, PillClick::StartPointAsk},
                          Case{2, PillClick::OpenNewSession}, Case{3, PillClick::ToggleInbox}}) {
        // Rail button i's centre is at y 61 + 38i + 16, so button 2 is clicked at y 153.
        click({25, 61 + 38.0f * c.index + 16}, true);
        EXPECT_EQ(result.click, c.click) << c.index;
    }
    draw(true, {{25, 61 + 16}, false});
    EXPECT_EQ(result.tip, "Ask Pyrvane: ask anything, or tell it what to do");
    // The tip is anchored to the hovered button's top.
    EXPECT_EQ(result.tip_anchor.Min.y, 61);
}

TEST_F(Pill, RightClickAsksForTheMenu) {
    draw(false, {{20, 30}, false});
    ui_test::Input right{{20, 30}, false, true};
    // The third Input field is the right button; holding it over the pill puts menu_at at the
    // pointer.
    draw(false, right);
    ASSERT_TRUE(result.menu_at);
    EXPECT_TRUE(same(*result.menu_at, ImVec2(20, 30)));
}

}  // namespace

namespace {

TEST_F(Pill, DraggingTheLogoStartsMovesAndStops) {
    draw(false, {{25, 25}, false});
    draw(false, {{25, 25}, true});
    // A press without motion is not yet a drag.
    EXPECT_FALSE(result.drag_started);
    draw(false, {{25, 40}, true});
    // Moving 15 while held starts the drag; drag_started holds only on that frame, dragged on
    // every frame of the drag.
    EXPECT_TRUE(result.drag_started);
    EXPECT_TRUE(result.dragged);
    draw(false, {{25, 41}, true});
    EXPECT_FALSE(result.drag_started);
    EXPECT_TRUE(result.dragged);
    draw(false, {{25, 41}, false});
    EXPECT_TRUE(result.drag_stopped);
    EXPECT_EQ(result.click, PillClick::None);  // a drop is no click
}

}  // namespace
