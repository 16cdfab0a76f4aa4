// The shared widgets in a GUI context without a window: sizes, colours per
// state, clicks, keyboard activation, the expandable question, the spinner,
// the glass panel, accessibility records.
#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "ui/components/agent_logo.h"
#include "ui/components/buttons.h"
#include "ui/components/glass.h"
#include "ui/components/rows.h"
#include "ui/components/spinner.h"
#include "ui/components/switch_row.h"
#include "ui/components/text.h"

namespace {

using components::Response;

// Widget tests in a headless context. click() settles first so the rectangle is known, then
// hovers, presses and releases at its centre. It returns the release frame's response, which is
// the one that reports the click.
class Widgets : public ::testing::Test {
protected:
    // Hover, press and release over the centre of what draw() returns.
    Response click(const std::function<Response()>& draw) {
        Response r;
        ui.settle([&] { r = draw(); });
        const ImVec2 c = r.rect.GetCenter();
        ui.frame([&] { r = draw(); }, {c, false});
        ui.frame([&] { r = draw(); }, {c, true});
        Response released;
        ui.frame([&] { released = draw(); }, {c, false});
        return released;
    }
    ui_test::Headless ui;
};

TEST_F(Widgets, SwitchTogglesOnceAndReportsChanged) {
    bool on = false;
    int changed = 0;
    auto draw = [&] {
        Response r = components::switch_row("Screenshot", on);
        if (r.changed) ++changed;
        return r;
    };
    // The switch flips on once and reports changed once across all four frames. The row is 20
    // high.
    const Response r = click(draw);
    EXPECT_TRUE(r.clicked);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(on);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(r.rect.GetHeight(), 20);
    // The next frame without input changes nothing.
    ui.frame([&] { draw(); });
    EXPECT_TRUE(on);
    EXPECT_EQ(changed, 1);
    const auto& nodes = ui.accessibility().nodes();
    // The single node is a checked checkbox named by the row's label.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].role, a11y::Role::CheckBox);
    EXPECT_EQ(nodes[0].label, "Screenshot");
    EXPECT_EQ(nodes[0].checked, true);
}

TEST_F(Widgets, SwitchTogglesFromTheKeyboard) {
    bool on = false;
    Response r;
    auto draw = [&] { r = components::switch_row("Open in terminal", on); };
    ui.settle(draw);
    // Focus it as keyboard navigation does, then press and release space.
    ImGui::SetCurrentContext(ui.context());
    ImGui::SetFocusID(r.id, ImGui::FindWindowByName("test"));
    ImGuiContext& g = *ui.context();
    g.NavDisableHighlight = false;
    // The pointer sits far off so hovering cannot act. Space is down in this frame and up in the
    // next.
    ui.frame(draw, {{-1000, -1000}, false, false, ImGuiKey_Space});
    ui.frame(draw);
    EXPECT_TRUE(on);
    EXPECT_TRUE(r.focused);
}

TEST_F(Widgets, SwitchGeometryAndColours) {
    const ImRect row(ImVec2(0, 0), ImVec2(200, 20));
    const auto off = components::switch_geometry(row, false), on = components::switch_geometry(row, true);
    // A 44-wide track is right-aligned in the 200-wide row, so it starts at 200 − 44 = 156.
    EXPECT_EQ(off.track.Min.x, 156);
    EXPECT_EQ(off.track.GetWidth(), 44);
    EXPECT_EQ(off.knob.GetCenter().x, 170);  // track left + 14
    EXPECT_EQ(on.knob.GetCenter().x, 186);   // track right - 14
    EXPECT_EQ(off.knob.GetWidth(), 24);
    EXPECT_EQ(off.knob.GetHeight(), 16);
    // Track fill is white at alpha 51 when off and a fixed opaque colour when on.
    EXPECT_EQ(on.track_fill, theme::opaque(0x007AFF));
    EXPECT_EQ(off.track_fill, theme::white(51));
}

TEST_F(Widgets, PillButtonColoursByFormPressAndDisabledLayout) {
    struct Row {
        const char* name;
        components::ButtonForm form;
        bool pressed;
        bool disabled;
        theme::Rgba fill;
        theme::Rgba caption;
    };
    using F = components::ButtonForm;
    // Each row gives form, pressed and disabled flags with the expected fill and caption colours.
    // A disabled state also dims the caption.
    static const Row rows[] = {
        {"pill-1.1 compact at rest", F::Compact, false, false, theme::white(26), theme::white(255)},
        {"pill-1.2 compact pressed", F::Compact, true, false, theme::white(46), theme::white(255)},
        {"pill-1.3 full at rest", F::Full, false, false, theme::kAccent, theme::black(217)},
        {"pill-1.4 full pressed", F::Full, true, false, {200, 147, 55, 204}, theme::black(217)},
        {"pill-1.5 full disabled", F::Full, false, true, {125, 92, 35, 128}, {0, 0, 0, 109}},
        {"pill-1.6 compact disabled", F::Compact, false, true, theme::white(13), theme::white(128)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto c = components::pill_colors(r.form, r.pressed, r.disabled);
        EXPECT_EQ(c.fill, r.fill);
        EXPECT_EQ(c.caption, r.caption);
    }
}

TEST_F(Widgets, DisabledButtonTakesNoClick) {
    auto draw = [] {
        // The disabled scope around the button makes a full click report no click. Both the
        // response and the accessibility node show it as disabled.
        ImGui::BeginDisabled();
        Response r = components::button("Launch", components::ButtonForm::Full);
        ImGui::EndDisabled();
        return r;
    };
    const Response r = click(draw);
    EXPECT_FALSE(r.clicked);
    EXPECT_FALSE(r.enabled);
    EXPECT_FALSE(ui.accessibility().nodes().at(0).enabled);
}

TEST_F(Widgets, PillButtonSizeFollowsTheCaption) {
    Response compact, full;
    ui.settle([&] {
        compact = components::button("Retry", components::ButtonForm::Compact);
        full = components::button("Retry", components::ButtonForm::Full);
    });
    // Text layout is called outside a frame, so the headless context is made current first.
    ImGui::SetCurrentContext(ui.context());
    const ImVec2 t12 = text::layout_line("Retry", theme::Face::Semibold, 12, {}).size;
    const ImVec2 t13 = text::layout_line("Retry", theme::Face::Semibold, 13, {}).size;
    // Compact is the caption at size 12 plus 24 across and 12 down. Full is the caption at size 13
    // plus 32 across and 16 down.
    EXPECT_FLOAT_EQ(compact.rect.GetWidth(), t12.x + 24);
    EXPECT_FLOAT_EQ(compact.rect.GetHeight(), t12.y + 12);
    EXPECT_FLOAT_EQ(full.rect.GetWidth(), t13.x + 32);
    EXPECT_FLOAT_EQ(full.rect.GetHeight(), t13.y + 16);
}

TEST_F(Widgets, IconButtonSizesAndLabel) {
    struct Row {
        const char* name;
        float side;
        float icon;
        int corner;
    };
    // Icon side is 11 for a 22 button and 14 from 24 up. The corner is 9 up to 31, then half the
    // side, so 32 gives 16 and is a circle.
    static const Row rows[] = {
        {"iconbtn-1.1 22", 22, 11, 9},  {"iconbtn-1.2 24", 24, 14, 9},
        {"iconbtn-1.3 31", 31, 14, 9},  {"iconbtn-1.4 32 is a circle", 32, 14, 16},
        {"iconbtn-1.5 40", 40, 14, 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(components::icon_button_icon_side(r.side), r.icon);
        EXPECT_EQ(components::icon_button_corner(r.side), r.corner);
    }
    const Response r = click([] {
        return components::icon_button("close", theme::IconKind::Close, 22, theme::kSecondaryText, false);
    });
    EXPECT_TRUE(r.clicked);
    EXPECT_EQ(r.rect.GetWidth(), 22);
    // The node label reads "Close" although the id given was "close".
    EXPECT_EQ(ui.accessibility().nodes().at(0).label, "Close");
    EXPECT_EQ(ui.accessibility().nodes().at(0).role, a11y::Role::Button);
}

TEST_F(Widgets, ChipReturnMarkColour) {
    const theme::Rgba caption = theme::white(230);
    // The mark keeps the caption colour unless its flag is set; then it uses white at 140.
    EXPECT_EQ(components::chip_return_color(false, caption), caption);
    EXPECT_EQ(components::chip_return_color(true, caption), theme::white(140));
}

TEST_F(Widgets, ExpandableQuestionLimits) {
    struct Row {
        const char* name;
        std::string text;
        bool is_long;
    };
    const Row rows[] = {
        {"expand-1.1 180 characters, 2 line feeds", std::string(89, 'a') + "\n" + std::string(89, 'b') + "\n",
         false},
        {"expand-1.2 181 characters", std::string(181, 'a'), true},
        {"expand-1.3 3 line feeds", "a\nb\nc\nd", true},
        {"expand-1.4 180 multi-byte characters",
         std::string(60, 'x') +
             [] {
                 std::string s;
                 for (int i = 0; i < 120; ++i) s += "é";
                 return s;
             }(),
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(components::is_long_question(r.text), r.is_long);
    }
    ui.settle([] { components::question_layout("x", 200, false); });
    ImGui::SetCurrentContext(ui.context());
    const std::string long_text(600, 'a');
    // At width 200, the collapsed long text stops at 4 rows and ends with an ellipsis glyph.
    // Expanded, it shows every row without truncation.
    const text::Layout cut = components::question_layout(long_text, 200, false);
    EXPECT_EQ(cut.rows.size(), 4u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.glyphs.back().cp, U'…');
    const text::Layout whole = components::question_layout(long_text, 200, true);
    EXPECT_GT(whole.rows.size(), 4u);
    EXPECT_FALSE(whole.truncated);
    // Short text with 2 feeds: whole, and no link.
    EXPECT_EQ(components::question_layout("a\nb\nc", 200, false).rows.size(), 3u);
}

TEST_F(Widgets, ExpandableQuestionTogglesPerTurn) {
    const std::string long_text(400, 'q');
    std::string link_a, link_b;
    auto draw = [&] {
        // Two ids share the same text. Each keeps its own expanded state, so clicking the first
        // flips only its link.
        components::expandable_text("turn-a", long_text);
        components::expandable_text("turn-b", long_text);
    };
    ui.settle(draw);
    auto labels = [&] {
        std::vector<std::string> out;
        for (const auto& n : ui.accessibility().nodes()) {
            if (n.role == a11y::Role::Button) out.push_back(n.label);
        }
        return out;
    };
    ASSERT_EQ(labels(), (std::vector<std::string>{"Show more", "Show more"}));
    // Click the first "Show more".
    ImRect first;
    for (const auto& n : ui.accessibility().nodes()) {
        if (n.role == a11y::Role::Button) {
            first = n.rect;
            break;
        }
    }
    const ImVec2 c = first.GetCenter();
    ui.frame(draw, {c, false});
    ui.frame(draw, {c, true});
    ui.frame(draw, {c, false});
    // One more frame after the release, so the tree read below is drawn with the new state.
    ui.frame(draw);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Show less", "Show more"}));
}

TEST_F(Widgets, SpinnerPhaseAndReducedMotion) {
    struct Row {
        const char* name;
        double now;
        bool reduce;
        int phase;
    };
    // Phase counts down one step every 80 ms from 12: 0–79 gives 12 and 80 gives 11. 880 is 11
    // steps, so 1, and 960 = 12·80 wraps back to 12. Reduced motion and a negative clock both hold
    // at 12.
    static const Row rows[] = {
        {"spin-1.1 reduce motion", 123456, true, 12}, {"spin-1.2 t = 0", 0, false, 12},
        {"spin-1.3 t = 79", 79, false, 12},           {"spin-1.4 t = 80", 80, false, 11},
        {"spin-1.5 t = 960 wraps", 960, false, 12},   {"spin-1.6 negative clock", -500, false, 12},
        {"spin-1.7 t = 880", 880, false, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(components::spinner_phase(r.now, r.reduce), r.phase);
    }
    // Under reduced motion spoke 0 is darkest and spoke 11 brightest.
    const auto spokes = components::spinner_spokes(ImVec2(16, 16), 32, theme::white(255), 12);
    EXPECT_EQ(spokes[0].color, theme::white(51));
    EXPECT_EQ(spokes[11].color, theme::white(255));
    // Spokes run from 0.28 to 0.47 of the size out from the centre and are 0.1 of the size wide:
    // 3.2 at 32. At size 8 the width would be 0.8 but is held at 1.
    EXPECT_FLOAT_EQ(spokes[0].from.x, 16 + 0.28f * 32);
    EXPECT_FLOAT_EQ(spokes[0].to.x, 16 + 0.47f * 32);
    EXPECT_FLOAT_EQ(spokes[0].width, 3.2f);
    EXPECT_FLOAT_EQ(components::spinner_spokes(ImVec2(0, 0), 8, theme::white(255), 12)[0].width, 1.0f);
    // Phase d: spoke 11 - d (mod 12) is the brightest.
    const auto moving = components::spinner_spokes(ImVec2(0, 0), 32, theme::white(255), 5);
    EXPECT_EQ(moving[6].color, theme::white(255));
}

TEST_F(Widgets, GlassPanelShapes) {
    const ImRect r(ImVec2(0, 0), ImVec2(380, 600));
    // Three shapes: the rounded body, a 29-vertex fan, and a closed 52-point outline. The fan is a
    // centre plus 28 edge points; its last triangle closes back onto vertex 1.
    const auto shapes = components::paint_glass_panel(r, 22, theme::black(140));
    const auto& body = std::get<paint::RectShape>(shapes[0]);
    EXPECT_EQ(body.corner, 22);
    EXPECT_EQ(*body.fill, theme::black(140));
    const auto& fan = std::get<paint::MeshShape>(shapes[1]);
    EXPECT_EQ(fan.positions.size(), 29u);
    EXPECT_EQ(fan.indices.size(), 28u * 3);
    EXPECT_EQ(fan.colors[0], (theme::Rgba{0, 0, 0, 0}));
    EXPECT_EQ(fan.colors[1].a, 25);  // y = 0.5: round(255 * (1 - 2 * 0.5 / 600) * 0.1)
    EXPECT_EQ(fan.indices[27 * 3 + 2], 1u);
    const auto& outline = std::get<paint::GradientPathShape>(shapes[2]);
    EXPECT_EQ(outline.points.size(), 52u);
    EXPECT_TRUE(outline.closed);
    struct Row {
        const char* name;
        float y;
        std::uint8_t alpha;
    };
    // Outline white by height: 0.42·255 → 107 at the top, 0.10·255 → 26 halfway, 0.18·255 → 46 at
    // the bottom. Points above the top take the top's value.
    static const Row rows[] = {
        {"fade-1.1 top 42 %", 0, 107},
        {"fade-1.2 half height 10 %", 300, 26},
        {"fade-1.3 bottom 18 %", 600, 46},
        {"fade-1.4 above clamps", -50, 107},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(components::fade_white(r, ImVec2(10, row.y)), theme::white(row.alpha));
    }
}

TEST_F(Widgets, AgentLogoBadge) {
    // The corner scales with the side: 40 gives 9. The badge letter is the kind's first letter in
    // upper case, or "?" when the kind is empty.
    EXPECT_EQ(components::agent_logo_corner(40), 9);
    EXPECT_EQ(components::agent_logo_corner(25), 6);  // 5.5 rounds up
    EXPECT_EQ(components::agent_badge_letter("claude"), "C");
    EXPECT_EQ(components::agent_badge_letter("zed"), "Z");
    EXPECT_EQ(components::agent_badge_letter(""), "?");
    assets::Assets none;
    // With no image for an unknown kind, the logo's single node carries the capitalised kind.
    ui.settle([&] { components::agent_logo(none, "newkind", 40); });
    ASSERT_EQ(ui.accessibility().nodes().size(), 1u);
    EXPECT_EQ(ui.accessibility().nodes()[0].label, "Newkind");
}

TEST_F(Widgets, TwoLineHeightAndRegularTextSize) {
    float two = 0;
    ImVec2 size;
    ui.settle([&] {
        two = components::two_line_height();
        size = components::text_size_regular("Pyrvane");
    });
    EXPECT_GT(two, 23);  // 13.5 + 10.5, as the baked fonts report their rows
    EXPECT_LT(two, 28);
    EXPECT_NEAR(size.y, 12, 1);
    EXPECT_GT(size.x, 30);
}

TEST_F(Widgets, RecentRowOpensAndShowsAge) {
    const components::RecentRowItem item{"c1", "Plan the release", "2023-11-14T22:13:20Z", false};
    components::RecentRowResult res;
    // The settle frames draw with the clock 300000 ms, so five minutes, past the base value. The
    // click frames use the base value.
    ui.settle([&] { res = components::recent_row(item, 1'700'000'000'000.0 + 300'000); });
    EXPECT_EQ(res.response.rect.GetHeight(), 30);
    EXPECT_EQ(res.response.rect.GetWidth(), 400);
    const ImVec2 c = res.response.rect.GetCenter();
    auto draw = [&] { res = components::recent_row(item, 1'700'000'000'000.0); };
    ui.frame(draw, {c, false});
    ui.frame(draw, {c, true});
    ui.frame(draw, {c, false});
    // The row reports open on the release frame; it is 30 high and spans 400 across.
    EXPECT_TRUE(res.open);
    EXPECT_EQ(components::via_tooltip("OpenRouter"),
              "Your own OpenRouter key answered; OpenRouter bills you for it.");
}

}  // namespace
