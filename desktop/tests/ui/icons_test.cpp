// The icon painter's geometry: grid mapping, stroke widths, corner radii,
// arcs of 21 points, the CheckCircle mark's own colour, transparent colours.
#include "ui/theme/icons.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

using paint::CircleShape;
using paint::PathShape;
using paint::RectShape;
using paint::Shape;
using theme::IconKind;

// The painter built with nullptr and out collects paint_icon's shapes into out in painting order,
// which the tests index.
std::vector<Shape> shapes_of(IconKind icon, ImRect rect, theme::Rgba color = theme::white(255)) {
    std::vector<Shape> out;
    paint::Painter p(nullptr, &out);
    theme::paint_icon(p, rect, icon, color);
    return out;
}

// At 24 by 24 from the origin, one grid unit is one point.
const ImRect k24(ImVec2(0, 0), ImVec2(24, 24));

TEST(Icons, NamesAreTheVariantNamesAndUnique) {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < theme::kIconCount; ++i)
        seen.insert(theme::icon_name(static_cast<IconKind>(i)));
    EXPECT_EQ(seen.size(), theme::kIconCount);
    EXPECT_EQ(theme::icon_name(IconKind::Sparkles), "Sparkles");
    EXPECT_EQ(theme::icon_name(IconKind::Close), "Close");
    EXPECT_EQ(theme::icon_name(IconKind::CheckCircle), "CheckCircle");
    EXPECT_EQ(theme::icon_name(IconKind::Paperclip), "Paperclip");
    EXPECT_EQ(static_cast<int>(IconKind::Paperclip), 45);
}

TEST(Icons, GridAt24IsTheTableAndStrokeIs18) {
    const auto s = shapes_of(IconKind::Plus, k24);
    // Plus at 24 is two open strokes; the first is the vertical one from (12, 4) to (12, 20).
    ASSERT_EQ(s.size(), 2u);
    const auto& a = std::get<PathShape>(s[0]);
    EXPECT_EQ(a.points[0].x, 12);
    EXPECT_EQ(a.points[0].y, 4);
    EXPECT_EQ(a.points[1].x, 12);
    EXPECT_EQ(a.points[1].y, 20);
    EXPECT_FLOAT_EQ(a.stroke.width, 1.8f);
    EXPECT_FALSE(a.closed);
    const auto box = std::get<RectShape>(shapes_of(IconKind::Terminal, k24)[0]);
    EXPECT_EQ(box.rect.Min.x, 2);
    EXPECT_EQ(box.rect.Max.y, 20);
    EXPECT_EQ(box.corner, 2);
    // Terminal's box is an outline with corner 2 and no fill.
    EXPECT_FALSE(box.fill.has_value());
}

TEST(Icons, StrokeAndRadiiFollowTheWidth) {
    struct Row {
        const char* name;
        ImRect rect;
        float stroke;
    };
    // Stroke is 1.8 × width / 24 with a floor of 0.9: 16 gives 1.2, 10 would give 0.75 and is
    // raised to 0.9, 48 gives 3.6 though the height stays 24.
    static const Row rows[] = {
        {"icon-1.1 24 points", k24, 1.8f},
        {"icon-1.2 16 points", ImRect(ImVec2(0, 0), ImVec2(16, 16)), 1.2f},
        {"icon-1.3 12 points", ImRect(ImVec2(0, 0), ImVec2(12, 12)), 0.9f},
        {"icon-1.4 10 points", ImRect(ImVec2(0, 0), ImVec2(10, 10)), 0.9f},
        {"icon-1.5 48 x 24", ImRect(ImVec2(0, 0), ImVec2(48, 24)), 3.6f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto s = shapes_of(IconKind::Close, row.rect);
        EXPECT_NEAR(std::get<PathShape>(s[0]).stroke.width, row.stroke, 1e-5);
    }
    // 48 x 24: x doubles, y stays; circle radii and corners double with the width.
    const ImRect wide(ImVec2(0, 0), ImVec2(48, 24));
    // The horizontal bar's ends at grid x 4 and 20 become 8 and 40 at width 48.
    const auto plus = std::get<PathShape>(shapes_of(IconKind::Plus, wide)[1]);
    EXPECT_EQ(plus.points[0].x, 8);
    EXPECT_EQ(plus.points[0].y, 12);
    EXPECT_EQ(plus.points[1].x, 40);
    const auto circle = std::get<CircleShape>(shapes_of(IconKind::AccountCircle, wide)[0]);
    // AccountCircle's radius doubles to 20 with the width while its centre stays at y 12.
    EXPECT_FLOAT_EQ(circle.radius, 20);
    EXPECT_EQ(circle.center.x, 24);
    EXPECT_EQ(circle.center.y, 12);
    // Bubble's corner of 4 at width 24 doubles to 8.
    EXPECT_EQ(std::get<RectShape>(shapes_of(IconKind::Bubble, wide)[0]).corner, 8);
}

TEST(Icons, CornerRadiiRoundHalfAwayFromZero) {
    struct Row {
        const char* name;
        IconKind icon;
        float side;
        int corner;
    };
    // Corner is k × side / 24 rounded half away from zero: Mic at 12 is 1.5 to 2, Terminal at 16
    // is 1.33 to 1, Bubble at 16 is 2.67 to 3.
    static const Row rows[] = {
        {"corner-1.1 Mic at 12 (1.5 -> 2)", IconKind::Mic, 12, 2},
        {"corner-1.2 Mic at 16 (k 3 -> 2)", IconKind::Mic, 16, 2},
        {"corner-1.3 Terminal at 16 (k 2 -> 1)", IconKind::Terminal, 16, 1},
        {"corner-1.4 Bubble at 16 (k 4 -> 3)", IconKind::Bubble, 16, 3},
        {"corner-1.5 Mic at 24", IconKind::Mic, 24, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto s = shapes_of(row.icon, ImRect(ImVec2(0, 0), ImVec2(row.side, row.side)));
        EXPECT_EQ(std::get<RectShape>(s[0]).corner, row.corner);
    }
    // Cpu's inner box (k 1) at 16 points is 1.
    const auto cpu = shapes_of(IconKind::Cpu, ImRect(ImVec2(0, 0), ImVec2(16, 16)));
    // 1 × 16 / 24 is 0.67, which rounds to 1.
    EXPECT_EQ(std::get<RectShape>(cpu[1]).corner, 1);
    EXPECT_EQ(cpu.size(), 14u);
}

TEST(Icons, ArcsHave21PointsAtAnySize) {
    for (float side : {8.0f, 24.0f, 200.0f}) {
        const auto s = shapes_of(IconKind::Mic, ImRect(ImVec2(0, 0), ImVec2(side, side)));
        // Shape 0 is Mic's capsule rect and shape 1 its arc.
        const auto& arc = std::get<PathShape>(s[1]);
        EXPECT_EQ(arc.points.size(), 21u);
        // The arc is radius 7 about grid x 12, so its ends land at 19/24 and 5/24 of the side.
        EXPECT_NEAR(arc.points[0].x, side * 19 / 24, 1e-3);  // (12 + 7, 12) at angle 0
        EXPECT_NEAR(arc.points[20].x, side * 5 / 24, 1e-3);  // angle pi
    }
}

TEST(Icons, DismissAndCheckAreTheSameMarkMicAndMicFillDifferInTheCapsule) {
    const auto d = shapes_of(IconKind::Dismiss, k24), c = shapes_of(IconKind::Check, k24);
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    const auto& dp = std::get<PathShape>(d[0]).points;
    const auto& cp = std::get<PathShape>(c[0]).points;
    ASSERT_EQ(dp.size(), cp.size());
    // Dismiss and Check paint point for point the same single path.
    for (std::size_t i = 0; i < dp.size(); ++i) EXPECT_TRUE(dp[i].x == cp[i].x && dp[i].y == cp[i].y);
    const auto mic = shapes_of(IconKind::Mic, k24), fill = shapes_of(IconKind::MicFill, k24);
    ASSERT_EQ(mic.size(), fill.size());
    EXPECT_FALSE(std::get<RectShape>(mic[0]).fill.has_value());
    // Mic outlines its capsule while MicFill fills it with zero stroke; both paint the same number
    // of shapes.
    EXPECT_TRUE(std::get<RectShape>(fill[0]).fill.has_value());
    EXPECT_EQ(std::get<RectShape>(fill[0]).stroke.width, 0);
}

TEST(Icons, CheckCircleMarkKeepsItsColourTransparentDrawsNothingElse) {
    const auto cc = shapes_of(IconKind::CheckCircle, k24, {0, 0, 0, 0});
    ASSERT_EQ(cc.size(), 2u);
    const auto& mark = std::get<PathShape>(cc[1]);
    // CheckCircle's mark ignores the transparent colour passed in and keeps its own opaque colour
    // and the 1.8 stroke.
    EXPECT_EQ(mark.stroke.color, theme::opaque(0x1E1E1E));
    EXPECT_FLOAT_EQ(mark.stroke.width, 1.8f);
    EXPECT_TRUE(std::get<CircleShape>(cc[0]).fill->transparent());
    // Every other icon: no visible stroke and only transparent fills.
    for (std::size_t i = 0; i < theme::kIconCount; ++i) {
        const auto icon = static_cast<IconKind>(i);
        if (icon == IconKind::CheckCircle) continue;
        SCOPED_TRACE(std::string(theme::icon_name(icon)));
        for (const Shape& s : shapes_of(icon, k24, {0, 0, 0, 0})) {
            // Only shape types with stroke and fill are checked; any other alternative is skipped.
            std::visit(
                [](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, PathShape> || std::is_same_v<T, CircleShape> ||
                                  std::is_same_v<T, RectShape>) {
                        EXPECT_FALSE(v.stroke.visible());
                        if (v.fill) {
                            EXPECT_TRUE(v.fill->transparent());
                        }
                    }
                },
                s);
        }
    }
}

TEST(Icons, SparklesAreEightTrianglesEach) {
    const auto s = shapes_of(IconKind::Sparkles, k24);
    // 24 shapes, eight triangles for each of three stars.
    ASSERT_EQ(s.size(), 24u);
    const auto& first = std::get<PathShape>(s[0]);
    ASSERT_EQ(first.points.size(), 3u);
    EXPECT_TRUE(first.closed);
    // (centre, T, NE) of the sparkle at (10, 14) radius 8.
    EXPECT_EQ(first.points[0].x, 10);
    EXPECT_EQ(first.points[0].y, 14);
    // Top tip is 14 - 8 = 6, straight above the centre; the next corner (12, 12) is an inner one.
    EXPECT_EQ(first.points[1].y, 6);
    EXPECT_EQ(first.points[2].x, 12);
    EXPECT_EQ(first.points[2].y, 12);
    // Zero stroke: the closed triangles are painted only by fill.
    EXPECT_EQ(first.stroke.width, 0);
}

// The first star of the Sparkles icon, (10, 14) radius 8: eight triangles
// clockwise from the top tip, each (centre, corner, next corner), in a square
// target and stretched in a non-square one.
TEST(Icons, SparkleVertexTable) {
    struct Row {
        const char* name;
        ImRect rect;
    };
    const Row rows[] = {
        {"24 x 24 at the origin", k24},
        {"48 x 24: x scaled on its own", ImRect(ImVec2(0, 0), ImVec2(48, 24))},
        {"offset 12 x 36", ImRect(ImVec2(100, 50), ImVec2(112, 86))},
    };
    // Tips (10, 6), (18, 14), (10, 22), (2, 14); inner corners (12, 12),
    // (12, 16), (8, 16), (8, 12).
    const float ring[8][2] = {{10, 6}, {12, 12}, {18, 14}, {12, 16}, {10, 22}, {8, 16}, {2, 14}, {8, 12}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // x and y scale on their own: for the 12 by 36 row sx is 0.5 and sy 1.5, so tip (10, 6)
        // lands at (105, 59).
        const float sx = row.rect.GetWidth() / 24, sy = row.rect.GetHeight() / 24;
        auto at = [&](float x, float y) { return ImVec2(row.rect.Min.x + x * sx, row.rect.Min.y + y * sy); };
        const auto s = shapes_of(IconKind::Sparkles, row.rect);
        ASSERT_EQ(s.size(), 24u);
        // Only the first eight shapes, the first star, are checked.
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const auto& tri = std::get<PathShape>(s[static_cast<std::size_t>(i)]);
            ASSERT_EQ(tri.points.size(), 3u);
            EXPECT_TRUE(tri.closed);
            const ImVec2 want[3] = {at(10, 14), at(ring[i][0], ring[i][1]),
                                    at(ring[(i + 1) % 8][0], ring[(i + 1) % 8][1])};
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(tri.points[static_cast<std::size_t>(k)].x, want[k].x);
                EXPECT_FLOAT_EQ(tri.points[static_cast<std::size_t>(k)].y, want[k].y);
            }
        }
    }
}

}  // namespace
