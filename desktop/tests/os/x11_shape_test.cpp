// The row spans that cut a window to its rounded frame.
#include <gtest/gtest.h>

#include "os/x11/shape.h"

namespace {

using os::x11_shape::rounded_spans;

// Whether the pixel lies in one of the spans.
bool covered(const std::vector<os::x11_shape::Span>& spans, int x, int y) {
    for (const auto& s : spans)
        if (x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height) return true;
    return false;
}

TEST(RoundedSpans, CornersOutEdgesIn) {
    struct Case {
        const char* name;
        int width, height;
        float radius;
    };
    const Case cases[] = {
        {"panel", 380, 141, 12},
        {"capsule pill", 50, 213, 25},
        {"circle", 50, 50, 25},
        {"radius beyond half the side", 20, 10, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spans = rounded_spans(c.width, c.height, c.radius);
        // The four corner pixels are cut, the middles of the four sides kept.
        EXPECT_FALSE(covered(spans, 0, 0));
        EXPECT_FALSE(covered(spans, c.width - 1, 0));
        EXPECT_FALSE(covered(spans, 0, c.height - 1));
        EXPECT_FALSE(covered(spans, c.width - 1, c.height - 1));
        EXPECT_TRUE(covered(spans, c.width / 2, 0));
        EXPECT_TRUE(covered(spans, c.width / 2, c.height - 1));
        EXPECT_TRUE(covered(spans, 0, c.height / 2));
        EXPECT_TRUE(covered(spans, c.width - 1, c.height / 2));
        // Ordered by row, as the server's banded form wants.
        for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].y, spans[i].y);
    }
}

TEST(RoundedSpans, NoRadiusIsTheRectangleAndNoSizeIsNothing) {
    const auto square = rounded_spans(30, 20, 0);
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0].width, 30);
    EXPECT_EQ(square[0].height, 20);
    EXPECT_TRUE(rounded_spans(0, 20, 5).empty());
    EXPECT_TRUE(rounded_spans(20, -1, 5).empty());
}

}  // namespace
