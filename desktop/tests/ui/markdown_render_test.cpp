// Markdown blocks drawn through the offscreen render harness: link areas
// per row, the accessibility record, clicks, the row limit, keyboard focus,
// and selecting text with the pointer and copying it. They need a display:
// the test run starts Xvfb; without one they start a private Xvfb, and skip
// only when none can start.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture/harness.h"
#include "support.h"
#include "ui/components/text.h"
#include "ui/markdown/render.h"

namespace {

// The input of one frame; it holds until the next step.
struct Step {
    // Starts far outside the window, so frames before the first step hover nothing.
    ImVec2 mouse{-1000, -1000};
    bool down = false;
    // Sets both KeyCtrl and the C key, so one flag holds Ctrl+C down for as long as the step
    // lasts.
    bool ctrl_c = false;
};

// What one drawn frame showed.
struct Frame {
    markdown::Rendered rendered;
    std::shared_ptr<const markdown::Block> block;
    std::vector<markdown::LinkArea> areas;
    std::vector<a11y::Node> nodes;
    // Screen position of the block's top-left; glyph x positions in the layout are added to it to
    // get screen points.
    ImVec2 origin;
    // Read by finding ImGui's first tooltip window by name and checking whether it is active this
    // frame.
    bool tooltip = false;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    // Clipboard as seen inside the frame, empty when ImGui returns no text.
    std::string clipboard;
};

class MarkdownRender : public ::testing::Test {
protected:
    // Skips when no display can be had; otherwise one harness is started and kept for every run
    // within the test.
    void SetUp() override {
        if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
        auto h = fixture::Harness::start(1);
        ASSERT_TRUE(h.ok()) << h.error().full_text();
        harness = std::move(*h);
    }

    // Draws the text at (10, 10) in a block `width` wide for `frames`
    // frames, feeding the steps before their frames; every frame's record
    // lands in `frames_seen`. With focus_id set, that widget has the
    // keyboard focus from the third frame on.
    assets::Image run(const std::string& text, const markdown::MarkdownStyle& style, float width, int frames,
                      std::map<int, Step> steps = {}) {
        // Cleared first, so frames_seen holds only this run; tests read coordinates from one run
        // and feed them as steps to the next.
        frames_seen.clear();
        fixture::RenderRequest req;
        // Min and max frames are equal, so the number of recorded frames does not vary, and
        // frames_seen.at(n) means frame n.
        req.size = {width + 20, 200};
        req.min_frames = frames;
        req.max_frames = frames;
        auto out = harness->render(
            req,
            [&](fixture::FrameContext&) {
                ImGui::SetCursorPos(ImVec2(10, 10));
                ImGui::BeginChild("block", ImVec2(width, 180));
                Frame f;
                f.origin = ImGui::GetCursorScreenPos();
                // Laid out at the child's available width; link_areas is given the draw list's
                // clip rectangle along with the layout, links and origin.
                f.block = markdown::layout_block(text, style, 0, ImGui::GetContentRegionAvail().x);
                ImDrawList* list = ImGui::GetWindowDrawList();
                f.areas = markdown::link_areas(f.block->layout, f.block->links, f.origin,
                                               ImRect(list->GetClipRectMin(), list->GetClipRectMax()));
                // Called after layout_block with the same text and style; its Rendered carries the
                // clicked URL and the response rect and id the tests use.
                f.rendered = markdown::render(text, style);
                ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
                f.tooltip = tip != nullptr && tip->Active;
                f.cursor = ImGui::GetMouseCursor();
                f.clipboard = ImGui::GetClipboardText() != nullptr ? ImGui::GetClipboardText() : "";
                ImGui::EndChild();
                f.nodes = a11y::current()->nodes();
                frames_seen.push_back(std::move(f));
            },
            [&](int next) {
                ImGuiIO& io = ImGui::GetIO();
                const auto it = steps.find(next);
                if (it != steps.end()) {
                    io.MousePos = it->second.mouse;
                    io.MouseDown[0] = it->second.down;
                    io.KeyCtrl = it->second.ctrl_c;
                    // KeysDown is indexed through KeyMap, ImGui's older key API, so the C key is
                    // pressed alongside Ctrl.
                    io.KeysDown[io.KeyMap[ImGuiKey_C]] = it->second.ctrl_c;
                }
                // From frame 2 on, every frame, focus goes to focus_id in each window whose name
                // holds "/block", which matches the child since ImGui names a child after its
                // parent followed by a slash.
                if (focus_id != 0 && next >= 2) {
                    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
                        if (std::string(w->Name).find("/block") == std::string::npos) continue;
                        ImGui::SetFocusID(focus_id, w);
                        // Clearing NavDisableHighlight makes ImGui draw focus as it does for
                        // keyboard navigation, which the outline test looks for.
                        ImGui::GetCurrentContext()->NavDisableHighlight = false;
                    }
                }
            });
        EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().full_text());
        // Returns an empty image on failure; the EXPECT above has already reported the error.
        return out.ok() ? std::move(out->image) : assets::Image{};
    }

    static int count_role(const Frame& f, a11y::Role role) {
        int n = 0;
        for (const a11y::Node& node : f.nodes) n += node.role == role ? 1 : 0;
        return n;
    }

    std::unique_ptr<fixture::Harness> harness;
    std::vector<Frame> frames_seen;
    ImGuiID focus_id = 0;
};

// The default max_rows is the largest size_t, so no realistic text reaches the limit; size and
// colour match the job test's style.
markdown::MarkdownStyle style_of(std::size_t max_rows = std::numeric_limits<std::size_t>::max()) {
    markdown::MarkdownStyle s;
    s.max_rows = max_rows;
    s.size = 12.5f;
    s.colour = theme::white(230);
    return s;
}

ImVec2 centre(const ImRect& r) { return r.GetCenter(); }

// At 150 wide the link wraps: one link, two areas numbered 0 and 1 from top to bottom, and one
// Link node at the first area's top-left labelled with the link text, while the Label node holds
// the whole text without markup.
TEST_F(MarkdownRender, WrappedLinkHasTwoAreasAndOneLinkNode) {
    const std::string text = "See [the documentation of every option](https://Example.COM) please";
    run(text, style_of(), 150, 3);
    const Frame& f = frames_seen.back();
    ASSERT_EQ(f.block->links.size(), 1u);
    ASSERT_EQ(f.areas.size(), 2u);
    EXPECT_EQ(f.areas[0].area, 0u);
    EXPECT_EQ(f.areas[1].area, 1u);
    EXPECT_LT(f.areas[0].rect.Max.y, f.areas[1].rect.Max.y);
    EXPECT_EQ(count_role(f, a11y::Role::Link), 1);
    for (const a11y::Node& n : f.nodes) {
        if (n.role == a11y::Role::Link) {
            EXPECT_EQ(n.label, "the documentation of every option");
            EXPECT_EQ(n.rect.Min.x, f.areas[0].rect.Min.x);
            EXPECT_EQ(n.rect.Min.y, f.areas[0].rect.Min.y);
        }
        if (n.role == a11y::Role::Label) {
            EXPECT_EQ(n.label, "See the documentation of every option please");
        }
    }
}

TEST_F(MarkdownRender, PartlyStrongLinkIsOneSpan) {
    run("[open **the** file](http://h.io/f)", style_of(), 300, 3);
    const Frame& f = frames_seen.back();
    ASSERT_EQ(f.block->links.size(), 1u);
    EXPECT_EQ(f.areas.size(), 1u);
    EXPECT_EQ(count_role(f, a11y::Role::Link), 1);
}

// The first run only finds the link's centre; the second hovers on frame 3, presses on 4 and
// releases on 5, giving one click whose URL has scheme and host lower-cased and the default port
// 443 dropped.
TEST_F(MarkdownRender, ClickReturnsTheNormalisedUrlAndDragDoesNot) {
    const std::string text = "Open [the site](HTTPS://Example.COM:443) now";
    run(text, style_of(), 300, 3);
    const ImVec2 at = centre(frames_seen.back().areas.at(0).rect);
    run(text, style_of(), 300, 7, {{3, {at}}, {4, {at, true}}, {5, {at, false}}});
    std::vector<std::string> clicks;
    for (const Frame& f : frames_seen) {
        if (f.rendered.clicked_url) clicks.push_back(*f.rendered.clicked_url);
    }
    EXPECT_EQ(clicks, std::vector<std::string>{"https://example.com/"});
    // Hovering it shows the pointing hand and the address as a tooltip.
    EXPECT_EQ(frames_seen.at(3).cursor, ImGuiMouseCursor_Hand);
    EXPECT_TRUE(frames_seen.at(3).tooltip);
    // Frame 1 has the mouse at its off-window default, so the cursor is still the arrow.
    EXPECT_EQ(frames_seen.at(1).cursor, ImGuiMouseCursor_Arrow);
    // Pressed on the link, dragged away and back, released on it: a selection, no click.
    const ImVec2 away(at.x - 40, at.y);
    run(text, style_of(), 300, 8,
        {{3, {at}}, {4, {at, true}}, {5, {away, true}}, {6, {at, true}}, {7, {at}}});
    for (const Frame& f : frames_seen) EXPECT_FALSE(f.rendered.clicked_url.has_value());
}

// Thirty repetitions cannot fit five rows at 200 wide, so the layout keeps five, marks itself
// truncated and ends on an ellipsis glyph; hovering from frame 2 shows a tooltip, and the Label
// node keeps the full text's length.
TEST_F(MarkdownRender, RowLimitCutsWithEllipsisAndShowsTheWholeTextOnHover) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i) + " *and* more ";
    run(text, style_of(5), 200, 3);
    const text::Layout& lay = frames_seen.back().block->layout;
    ASSERT_EQ(lay.rows.size(), 5u);
    EXPECT_TRUE(lay.truncated);
    EXPECT_EQ(lay.glyphs.back().cp, U'\u2026');
    const ImVec2 inside = centre(frames_seen.back().rendered.response.rect);
    run(text, style_of(5), 200, 5, {{2, {inside}}});
    EXPECT_TRUE(frames_seen.back().tooltip);
    for (const a11y::Node& n : frames_seen.back().nodes) {
        if (n.role == a11y::Role::Label) {
            EXPECT_EQ(n.label.size(), lay.full_text().size());
        }
    }
}

TEST_F(MarkdownRender, FocusedFirstAreaShowsTheBlueOutline) {
    const std::string text = "Read [the documentation of every option](https://x.y) first";
    run(text, style_of(), 150, 3);
    const Frame& seen = frames_seen.back();
    ASSERT_EQ(seen.areas.size(), 2u);
    const ImRect a0 = seen.areas[0].rect, a1 = seen.areas[1].rect;
    // link_area_id combines the block's response id with link 0 and area 0, the same id the run's
    // focus step hands to SetFocusID.
    focus_id = markdown::link_area_id(seen.rendered.response.id, 0, 0);
    const assets::Image img = run(text, style_of(), 150, 5);
    bool focused = false;
    for (const a11y::Node& n : frames_seen.back().nodes) focused |= n.role == a11y::Role::Link && n.focused;
    EXPECT_TRUE(focused);
    // A 1-point #0A84FF line 1 to 2 points outside the first area; none around the second.
    auto blue_left_of = [&](const ImRect& r) {
        int best = 0;
        // Scans the three pixels just left of the area on its middle row; pixels with red under
        // 100 count, and the strongest blue among them is returned.
        for (int x = static_cast<int>(r.Min.x) - 3; x < static_cast<int>(r.Min.x); ++x) {
            const std::uint8_t* p = img.pixel(x, static_cast<int>(r.GetCenter().y));
            if (p[0] < 100) best = std::max(best, static_cast<int>(p[2]));
        }
        return best;
    };
    EXPECT_GT(blue_left_of(a0), 150);
    // The second area, on the next row, must have no outline beside it.
    EXPECT_LT(blue_left_of(a1), 60);
}

TEST_F(MarkdownRender, DragSelectThenCtrlCCopiesTheSelection) {
    const std::string text = "alpha **beta** gamma";
    run(text, style_of(), 300, 3);
    const Frame& first = frames_seen.back();
    const text::Layout& lay = first.block->layout;
    // From the left of "a" to just after the last "a" of "beta".
    const float y = first.origin.y + lay.rows[0].height / 2;
    float beta_end = 0;
    for (const text::Glyph& g : lay.glyphs) {
        // Glyph bytes index the text without markup, "alpha beta gamma": "alpha " is bytes 0 to 5
        // and "beta" 6 to 9, so byte 9 ends the selection.
        if (g.byte == 9) beta_end = g.x + g.advance;  // the last "a" of "alpha beta"
    }
    ASSERT_GT(beta_end, 0);
    // Half a point inside each end, so the pointer lands on the first and last glyph rather than
    // on their edges.
    const ImVec2 start(first.origin.x + 0.5f, y), end(first.origin.x + beta_end + 0.5f, y);
    // Hover on 3, press on 4, drag to the end on 5, release on 6, Ctrl+C on 7, keys up on 8.
    auto img = run(text, style_of(), 300, 9,
                   {{3, {start}},
                    {4, {start, true}},
                    {5, {end, true}},
                    {6, {end, false}},
                    {7, {end, false, true}},
                    {8, {end}}});
    EXPECT_EQ(frames_seen.back().clipboard, "alpha beta");
    for (const Frame& f : frames_seen) EXPECT_FALSE(f.rendered.clicked_url.has_value());
    // The selection fill lies behind the selected glyphs: amber-tinted, not the window's grey.
    const std::uint8_t* p = img.pixel(static_cast<int>(first.origin.x + 1), static_cast<int>(y - 5));
    EXPECT_GT(p[0], p[2] + 10);
    // A click elsewhere clears it.
    const ImVec2 outside(first.origin.x + 250, first.origin.y + 150);
    run(text, style_of(), 300, 12,
        {{3, {start}},
         {4, {start, true}},
         {5, {end, true}},
         {6, {end, false}},
         {7, {outside, true}},
         {8, {outside}},
         {9, {outside, false, true}},
         {10, {outside}}});
    EXPECT_EQ(frames_seen.back().clipboard, "");
}

}  // namespace
