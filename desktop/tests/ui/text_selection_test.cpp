// Selecting laid-out text: the place under a point, the rectangles and text
// of a selection, and a label selected by dragging and copied with Ctrl+C in
// a GUI context without a window.
#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "ui/components/text.h"
#include "ui/text/selection.h"

namespace {

class TextSelection : public ::testing::Test {
protected:
    void SetUp() override {
        ui.settle([] { text::layout_line("x", theme::Face::Regular, 12.5f, {}); });
        ImGui::SetCurrentContext(ui.context());
    }
    // The left edge of the glyph that starts at byte b.
    static float x_of(const text::Layout& l, std::size_t b) {
        for (const text::Glyph& g : l.glyphs) {
            if (g.byte == b) return g.x;
        }
        return -1;
    }
    ui_test::Headless ui{{300, 200}};
};

TEST_F(TextSelection, PlacesRectanglesAndText) {
    text::Options o;
    o.wrap_width = 1000;
    const text::Layout l = text::layout({text::Span{"alpha beta\ngamma"}, text::Span{" délta"}}, o);
    ASSERT_EQ(l.rows.size(), 2u);
    const float row1 = l.rows[1].top + 1;
    struct Case {
        ImVec2 at;
        std::size_t byte;
    } cases[] = {
        {{-5, 1}, 0},                      // left of the first row
        {{x_of(l, 6) + 0.5f, 1}, 6},       // the left part of "b"
        {{x_of(l, 6) - 0.5f, 1}, 6},       // the right part of the space before it
        {{900, 1}, 10},                    // right of the first row: before its line feed
        {{900, row1}, 23},                 // right of the last row: the end ("é" is two bytes)
        {{-5, 500}, 11},                   // below everything: the last row
        {{x_of(l, 20) + 0.5f, row1}, 20},  // "l" of délta, after the two-byte "é"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(text::byte_at(l, c.at), c.byte);
    }
    EXPECT_EQ(text::selected_text(l, 6, 14), "beta\ngam");
    EXPECT_EQ(text::selected_text(l, 14, 6), "beta\ngam");
    EXPECT_EQ(text::selected_text(l, 3, 3), "");
    const auto rects = text::selection_rects(l, 14, 6);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0].Min.x, x_of(l, 6));
    EXPECT_FLOAT_EQ(rects[1].Min.x, 0);
    EXPECT_FLOAT_EQ(rects[1].Max.x, x_of(l, 14));
    EXPECT_TRUE(text::selection_rects(l, 4, 4).empty());
}

TEST_F(TextSelection, LabelDraggedThenCtrlCCopiesAndAClickClears) {
    components::Response r;
    const std::string caption = "copy these words";
    auto draw = [&] {
        ImGui::SetCursorPos(ImVec2(10, 10));
        r = components::label(caption, 12.5f, theme::Face::Regular, theme::white(255));
    };
    ui.settle(draw);
    const text::Layout l = text::layout_line(caption, theme::Face::Regular, 12.5f, {});
    const float y = r.rect.GetCenter().y;
    const ImVec2 start(r.rect.Min.x + 0.5f, y), end(r.rect.Min.x + x_of(l, 10) + 0.5f, y);
    ui.frame(draw, {start});
    ui.frame(draw, {start, true});
    ui.frame(draw, {end, true});
    ui.frame(draw, {end, false});
    const components::TextSelection sel = [&] {
        components::TextSelection s;
        ui.frame([&] {
            draw();
            s = components::text_selection(r.id);
        });
        return s;
    }();
    EXPECT_EQ(sel.anchor, 0u);
    EXPECT_EQ(sel.cursor, 10u);
    ImGui::GetIO().KeyCtrl = true;
    ui.frame(draw, {end, false, false, ImGuiKey_C});
    ImGui::GetIO().KeyCtrl = false;
    EXPECT_STREQ(ImGui::GetClipboardText(), "copy these");
    // A click without a drag selects nothing; a click elsewhere clears.
    ui.frame(draw, {ImVec2(250, 150), true});
    ui.frame(draw, {ImVec2(250, 150), false});
    components::TextSelection after;
    ui.frame([&] {
        draw();
        after = components::text_selection(r.id);
    });
    EXPECT_EQ(after.anchor, after.cursor);
    ui.frame(draw, {start, true});
    ui.frame(draw, {start, false});
    ui.frame([&] {
        draw();
        after = components::text_selection(r.id);
    });
    EXPECT_EQ(after.anchor, after.cursor);
}

}  // namespace
