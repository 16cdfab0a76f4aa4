// The driver windows kept for a rectangle: strict overlap, left-out pids.
#include "show/windows_in_rect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fills only the fields the tests look at. app_name is "app <pid>" and window_id is pid × 10, so
// pid 1 gets window 10; KeepsOrderAndRecords checks that value to show a kept record comes back
// unchanged.
show::DriverWindow window(std::int64_t pid, double x, double y, double w, double h) {
    show::DriverWindow d;
    d.app_name = "app " + std::to_string(pid);
    d.pid = pid;
    d.window_id = pid * 10;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    return d;
}

struct RectRow {
    const char* name;
    show::DriverWindow window;
    bool kept;
};

// Each row runs alone against the square 0..100, with pids 7 and 9 left out. The rows expect
// strict overlap: rect-1 spans x 100..150 and only touches the edge, so it is dropped, while
// rect-2 reaches half a unit in (99.5..100.5) and is kept. A zero-width window counts when its x
// lies strictly inside (50) but not on the edge (0), and any NaN drops the window.
TEST(WindowsInRect, Rows) {
    const double nan = std::nan("");
    const show::ScreenRect rect{0, 0, 100, 100};
    const RectRow rows[] = {
        {"rect-1 touching the right edge", window(1, 100, 10, 50, 10), false},
        {"rect-2 just inside the right edge", window(1, 99.5, 10, 1, 10), true},
        {"rect-3 touching a corner", window(1, -10, -10, 10, 10), false},
        {"rect-4 covering the rectangle", window(1, -50, -50, 300, 300), true},
        {"rect-5 width NaN", window(1, 10, 10, nan, 10), false},
        {"rect-6 x NaN", window(1, nan, 10, 10, 10), false},
        {"rect-7 zero width inside", window(1, 50, 10, 0, 10), true},
        {"rect-8 zero width on the left edge", window(1, 0, 10, 0, 10), false},
        {"rect-9 zero height inside", window(1, 10, 50, 10, 0), true},
        {"rect-10 below", window(1, 10, 100, 10, 10), false},
        {"rect-11 inside but its pid is left out", window(7, 10, 10, 10, 10), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto kept = show::windows_in_rect({row.window}, {7, 9}, rect);
        EXPECT_EQ(kept.size(), row.kept ? 1u : 0u);
    }
}

// Pid 7 is left out and pid 2 lies at x 500, outside the square. The other two come back in input
// order with title, z_index and window_id intact.
TEST(WindowsInRect, KeepsOrderAndRecords) {
    std::vector<show::DriverWindow> list = {window(3, 1, 1, 5, 5), window(7, 1, 1, 5, 5),
                                            window(2, 500, 1, 5, 5), window(1, 2, 2, 5, 5)};
    list[3].title = "kept";
    list[3].z_index = 4;
    auto kept = show::windows_in_rect(std::move(list), {7}, {0, 0, 100, 100});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].pid, 3);
    EXPECT_EQ(kept[1].pid, 1);
    EXPECT_EQ(kept[1].title, "kept");
    EXPECT_EQ(kept[1].z_index, 4);
    EXPECT_EQ(kept[1].window_id, 10);
    // No windows and no left-out pids give an empty result.
    EXPECT_TRUE(show::windows_in_rect({}, {}, {0, 0, 1, 1}).empty());
}

}  // namespace
