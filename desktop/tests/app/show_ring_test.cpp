// The Show me overlay's geometry: a target box mapped from the captured
// picture onto the display, and the ring, arrow and label drawn around it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "app/show/ring.h"
#include "app/show/target.h"

namespace {

using app::show::Box;
using app::show::OverlayRing;
using app::show::ring_rect;
using app::show::target_rect_on_screen;
using app::windows::Point;
using app::windows::Rect;

// Non-finite values, used to check that the geometry rejects them.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares each edge to within 1e-3, labelling any failure with the case name.
void expect_rect(const Rect& got, const Rect& want, const char* what) {
    EXPECT_NEAR(got.x0, want.x0, 1e-3) << what;
    EXPECT_NEAR(got.y0, want.y0, 1e-3) << what;
    EXPECT_NEAR(got.x1, want.x1, 1e-3) << what;
    EXPECT_NEAR(got.y1, want.y1, 1e-3) << what;
}

void expect_point(Point got, Point want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
}

// The box is x, y, width, height in picture pixels, scaled by display width over picture width and
// shifted by the display's corner. For example, 1920/960 = 2 turns {10, 20, 30, 40} into {20, 40,
// 80, 120}. Edges may stray by up to half a pixel. scale must lie between 0.5 and 8 but does not
// change the mapping. Non-finite values, an empty display and a picture with no width or height
// are all rejected.
TEST(ShowTargetOnScreen, AcceptsOnlyFiniteBoxesInsideThePicture) {
    struct Case {
        const char* what;
        os::DisplayRect display;
        float scale;
        std::uint32_t w, h;
        Box box;
        std::optional<Rect> want;
    };
    const os::DisplayRect full{0, 0, 1920, 1080};
    const Case cases[] = {
        {"scaled by the display over the picture",
         full,
         1,
         960,
         540,
         {10, 20, 30, 40},
         Rect{20, 40, 80, 120}},
        {"a second display keeps its corner",
         {1920, 100, 1920, 1080},
         2,
         1920,
         1080,
         {10, 20, 30, 40},
         Rect{1930, 120, 1960, 160}},
        {"half a pixel out on each side",
         full,
         1,
         1920,
         1080,
         {-0.5f, -0.5f, 1921, 1081},
         Rect{-0.5f, -0.5f, 1920.5f, 1080.5f}},
        {"more than half a pixel left", full, 1, 1920, 1080, {-0.6f, 0, 10, 10}, std::nullopt},
        {"more than half a pixel above", full, 1, 1920, 1080, {0, -0.6f, 10, 10}, std::nullopt},
        {"ends past the right side", full, 1, 1920, 1080, {1900, 0, 20.6f, 10}, std::nullopt},
        {"ends past the bottom", full, 1, 1920, 1080, {0, 1070, 10, 10.6f}, std::nullopt},
        {"starts past the right side", full, 1, 1920, 1080, {1921, 0, 1, 1}, std::nullopt},
        {"no width", full, 1, 1920, 1080, {10, 10, 0, 10}, std::nullopt},
        {"negative height", full, 1, 1920, 1080, {10, 10, 10, -1}, std::nullopt},
        {"scale 9", full, 9, 1920, 1080, {10, 10, 10, 10}, std::nullopt},
        {"scale 0.4", full, 0.4f, 1920, 1080, {10, 10, 10, 10}, std::nullopt},
        {"scale 8", full, 8, 1920, 1080, {10, 10, 10, 10}, Rect{10, 10, 20, 20}},
        {"scale 0.5", full, 0.5f, 1920, 1080, {10, 10, 10, 10}, Rect{10, 10, 20, 20}},
        {"scale not a number", full, kNaN, 1920, 1080, {10, 10, 10, 10}, std::nullopt},
        {"box not a number", full, 1, 1920, 1080, {kNaN, 10, 10, 10}, std::nullopt},
        {"box without end", full, 1, 1920, 1080, {10, 10, kInf, 10}, std::nullopt},
        {"display without end", {0, 0, kInf, 1080}, 1, 1920, 1080, {10, 10, 10, 10}, std::nullopt},
        {"empty display", {0, 0, 0, 1080}, 1, 1920, 1080, {10, 10, 10, 10}, std::nullopt},
        {"picture without width", full, 1, 0, 1080, {10, 10, 10, 10}, std::nullopt},
        {"picture without height", full, 1, 1920, 0, {10, 10, 10, 10}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = target_rect_on_screen(c.display, c.scale, c.w, c.h, c.box);
        // The result must be present exactly when a rect is expected, and only then are its edges
        // compared.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) expect_rect(*got, *c.want, c.what);
    }
}

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// At rest the ring is the target grown by 8 x s on each side: {100, 100, 200, 150} becomes 116 x
// 66. At the peak both sides grow 8%: 116 x 1.08 / 2 = 62.64 and 66 x 1.08 / 2 = 35.64 around the
// centre (150, 125). The tip's gap grows from 14 to 24. The pulse is clamped to 0..1, and NaN
// counts as 0. A 2 x 2 target gets the 44-wide minimum, so its tip lies at 14 + 22 = 36.
TEST(ShowRing, BaseSizeAtRestAndEightPercentMoreAtThePeak) {
    struct Case {
        const char* what;
        os::DisplayRect display;
        float scale;
        Rect target;
        float pulse;
        Rect ring;
        float tip_reach;  // from the ring's centre
    };
    const Case cases[] = {
        // Reduced motion: the base size, the tip 14 x s beyond half the larger side.
        {"at rest", {0, 0, 1920, 1080}, 1, {100, 100, 200, 150}, 0, {92, 92, 208, 158}, 14 + 58},
        {"at rest, scale 2", {0, 0, 3840, 2160}, 2, {200, 200, 400, 300}, 0, {184, 184, 416, 316}, 28 + 116},
        {"at the peak",
         {0, 0, 1920, 1080},
         1,
         {100, 100, 200, 150},
         1,
         {150 - 62.64f, 125 - 35.64f, 150 + 62.64f, 125 + 35.64f},
         24 + 62.64f},
        {"a pulse above 1 is the peak",
         {0, 0, 1920, 1080},
         1,
         {100, 100, 200, 150},
         3,
         {150 - 62.64f, 125 - 35.64f, 150 + 62.64f, 125 + 35.64f},
         24 + 62.64f},
        {"a pulse below 0 is rest", {0, 0, 1920, 1080}, 1, {100, 100, 200, 150}, -1, {92, 92, 208, 158}, 72},
        {"a pulse not a number is rest",
         {0, 0, 1920, 1080},
         1,
         {100, 100, 200, 150},
         kNaN,
         {92, 92, 208, 158},
         72},
        {"a tiny target gets 44 x s",
         {0, 0, 1920, 1080},
         1,
         {300, 300, 302, 302},
         0,
         {279, 279, 323, 323},
         36},
    };
    for (const Case& c : cases) {
        OverlayRing r = ring_rect(c.display, c.scale, c.target, c.pulse);
        expect_rect(r.ring, c.ring, c.what);
        EXPECT_NEAR(distance(r.tip, r.ring.centre()), c.tip_reach, 1e-3) << c.what;
        // The tip lies on the line from the ring's centre to the display's middle.
        Point middle{c.display.x + c.display.width / 2, c.display.y + c.display.height / 2};
        // The tip lies on the segment from the ring's centre to the display's middle when the two
        // legs add up to the whole distance. The arrow is always 170 x s long.
        float along = distance(r.ring.centre(), r.tip) + distance(r.tip, middle);
        EXPECT_NEAR(along, distance(r.ring.centre(), middle), 1e-2) << c.what;
        EXPECT_NEAR(distance(r.tip, r.tail), 170 * c.scale, 1e-2) << c.what;
    }
}

TEST(ShowRing, TargetAtTheMiddlePointsFromTheLowerRight) {
    // Within 40 x s of the middle: the arrow runs along (0.6, 0.8).
    OverlayRing r = ring_rect({0, 0, 1920, 1080}, 1, {950, 530, 1010, 590}, 0);  // centre 20, 20 off
    Point c = r.ring.centre();
    expect_point(r.tip, {c.x + 0.6f * 52, c.y + 0.8f * 52}, "tip");
    expect_point(r.tail, {r.tip.x + 102, r.tip.y + 136}, "tail");

    // On a small display the tail stops 30 x s inside it, and the label
    // shrinks to the inner area's width.
    r = ring_rect({0, 0, 400, 300}, 2, {190, 140, 210, 160}, 0);
    expect_rect(r.ring, {156, 106, 244, 194}, "small ring");
    expect_point(r.tip, {200 + 0.6f * 72, 150 + 0.8f * 72}, "small tip");
    expect_point(r.tail, {340, 240}, "small tail");
    expect_rect(r.label, {18, 210, 382, 282}, "small label");
}

// The inner area has a margin of 9. The base width is 1902 / 1.08, so the ring fills exactly the
// inner width at the peak and stays inside it at every pulse.
TEST(ShowRing, TargetWiderThanTheInnerAreaPulsesInsideIt) {
    const os::DisplayRect display{0, 0, 1920, 1080};
    const Rect inner{9, 9, 1911, 1071};
    for (float p : {0.0f, 0.5f, 1.0f}) {
        OverlayRing r = ring_rect(display, 1, {-0.5f, 500, 1920.5f, 540}, p);
        EXPECT_NEAR(r.ring.width(), 1902 / 1.08f * (1 + 0.08f * p), 1e-2) << p;
        EXPECT_GE(r.ring.x0, inner.x0 - 1e-3) << p;
        EXPECT_LE(r.ring.x1, inner.x1 + 1e-3) << p;
    }
    // At a corner the largest ring still keeps the margin.
    OverlayRing corner = ring_rect(display, 1, {0, 0, 20, 20}, 1);
    EXPECT_NEAR(corner.ring.x0, 9, 1e-3);
    EXPECT_NEAR(corner.ring.y0, 9, 1e-3);
    EXPECT_NEAR(corner.ring.width(), 44 * 1.08f, 1e-3);
}

TEST(ShowRing, LabelBesideTheTailInsideTheInnerArea) {
    // A wide display at an offset: the label is 220 x 36 around the tail
    // pushed 40 x s and 26 x s further along the arrow.
    OverlayRing r = ring_rect({1920, 0, 1920, 1080}, 1, {1940, 900, 2000, 960}, 0);
    // Dividing tail minus tip by the arrow's 170 recovers the arrow's unit direction.
    float ax = (r.tail.x - r.tip.x) / 170;
    float ay = (r.tail.y - r.tip.y) / 170;
    expect_rect(r.label,
                {r.tail.x + 40 * ax - 110, r.tail.y + 26 * ay - 18, r.tail.x + 40 * ax + 110,
                 r.tail.y + 26 * ay + 18},
                "label");

    // A display narrower than the label: it takes the inner width, margin an
    // eighth of the shorter side.
    r = ring_rect({100, 50, 40, 300}, 1, {110, 100, 130, 120}, 0);
    expect_rect(r.label, {105, r.label.y0, 135, r.label.y0 + 36}, "narrow label");
    EXPECT_GE(r.label.y0, 55);
    EXPECT_LE(r.label.y1, 345);
}

}  // namespace
