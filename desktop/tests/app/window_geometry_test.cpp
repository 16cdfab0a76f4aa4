// The windows' places and sizes: the pill on its monitor, drops, the snap,
// the panel, the tip, the menu, the select window's crop and the card.
#include <gtest/gtest.h>

#include "app/windows/geometry.h"
#include "app/windows/secondary.h"

namespace {

using namespace app::windows;
using model::Edge;

const Rect kWork{0, 0, 1920, 1040};

TEST(PillPlace, TopAndClampsOnAWorkArea) {
    struct Case {
        float pill_top;
        float height;
        float y;
    };
    for (const Case& c : {Case{0.72f, 50, 291.2f}, Case{0.1f, 50, 936}, Case{0.1f, 213, 819},
                          Case{1.0f, 50, 8}, Case{1.0f, 213, 8}, Case{0.72f, 213, 291.2f}}) {
        Point at = pill_place(kWork, Edge::Right, c.pill_top, c.height);
        EXPECT_NEAR(at.y, c.y, 1e-3) << c.pill_top << " " << c.height;
        EXPECT_EQ(at.x, 1860);
    }
    EXPECT_EQ(pill_place(kWork, Edge::Left, 0.72f, 50).x, 10);
    // A second monitor to the right, lower down.
    Point right = pill_place({1920, 100, 3840, 1180}, Edge::Left, 0.5f, 50);
    EXPECT_EQ(right.x, 1930);
    EXPECT_EQ(right.y, 640);
}

TEST(PillPlace, MonitorFromTheWindowCentre) {
    std::vector<Rect> two{{0, 0, 1920, 1040}, {1920, 0, 3840, 1040}};
    EXPECT_EQ(pill_monitor(two, Rect{3000, 10, 3050, 60}), two[1]);
    EXPECT_EQ(pill_monitor(two, Rect{1890, 10, 1940, 60}), two[0]);  // its centre 1915 is on the first
    EXPECT_EQ(pill_monitor(two, Rect{1900, 10, 1950, 60}), two[1]);  // 1925 is on the second
    EXPECT_EQ(pill_monitor(two, std::nullopt), two[0]);
    EXPECT_EQ(pill_monitor(two, Rect{-500, -500, -450, -450}), two[0]);
    EXPECT_EQ(pill_monitor({}, std::nullopt), kFallbackMonitor);
}

TEST(PillDrop, EdgeAndTop) {
    struct Case {
        Point at;
        Edge edge;
        float pill_top;
    };
    const Rect monitor{0, 0, 1920, 1000};
    for (const Case& c : {
             Case{{935, 500}, Edge::Right, 0.5f},    // centre exactly on the middle
             Case{{934, 500}, Edge::Left, 0.5f},     // just left of it
             Case{{100, -300}, Edge::Left, 1.0f},    // above the monitor
             Case{{1800, 1500}, Edge::Right, 0.1f},  // below it
             Case{{1800, 950}, Edge::Right, 0.1f},   // share 0.05 is raised to 0.1
         }) {
        Drop drop = drop_at(c.at, monitor);
        EXPECT_EQ(drop.edge, c.edge) << c.at.x << "," << c.at.y;
        EXPECT_NEAR(drop.pill_top, c.pill_top, 1e-6) << c.at.x << "," << c.at.y;
    }
}

TEST(PillSnap, EaseOutCubicOverPointEighteenSeconds) {
    Point from{100, 100}, to{1860, 291.2f};
    EXPECT_EQ(snap_point(from, to, 0), from);
    Point half = snap_point(from, to, 0.09);  // t 0.5: e = 0.875
    EXPECT_NEAR(half.x, 100 + 0.875 * 1760, 1e-2);
    EXPECT_EQ(snap_point(from, to, 0.18), to);
    EXPECT_EQ(snap_point(from, to, 5), to);
}

TEST(PanelPlace, BesideThePillWithinTheMonitor) {
    EXPECT_EQ(panel_position({1860, 291}, 50, Edge::Right, 200, kWork).x, 1470);
    EXPECT_EQ(panel_position({10, 291}, 50, Edge::Left, 200, kWork).x, 70);
    EXPECT_EQ(panel_position({1860, 900}, 50, Edge::Right, 400, kWork).y, 1040 - 400 - 8);
    EXPECT_EQ(panel_position({1860, 2}, 50, Edge::Right, 400, kWork).y, 8);
    EXPECT_EQ(panel_height(0, kWork), 200);
    EXPECT_EQ(panel_height(5000, kWork), 1024);
    // Content reports: changes of 0.5 or less are ignored; taller is capped.
    EXPECT_EQ(panel_height_after(300, 300.5f, 1024), 300);
    EXPECT_EQ(panel_height_after(300, 299.5f, 1024), 300);
    EXPECT_EQ(panel_height_after(300, 300.6f, 1024), 300.6f);
    EXPECT_EQ(panel_height_after(300, 4000, 1024), 1024);
}

TEST(PanelPlace, ClearOfAShowMeTarget) {
    Rect panel{1470, 291, 1850, 491};
    // A target left of the monitor's middle under the panel's margin: the
    // panel goes to the right side, 16 in.
    EXPECT_EQ(panel_clear_of(panel, {400, 300, 1460, 320}, kWork), 1920 - 380 - 16);
    // Right of the middle: to the left side.
    EXPECT_EQ(panel_clear_of(panel, {1500, 300, 1600, 320}, kWork), 16);
    // 17 away from the panel: stays.
    EXPECT_EQ(panel_clear_of(panel, {1400, 300, 1453, 320}, kWork), std::nullopt);
    // A monitor narrower than the panel: x stays at its left.
    EXPECT_EQ(panel_clear_of({0, 0, 380, 200}, {10, 10, 20, 20}, {0, 0, 300, 800}), 0);
}

TEST(TipPlace, CentredOnItsElementAwayFromTheEdge) {
    Rect right = tip_rect({1860, 291.2f}, Edge::Right, {6, 6, 44, 44}, {80, 14});
    EXPECT_EQ(right, (Rect{1860 - 96 - 8, 291.2f + 25 - 12, 1860 - 8, 291.2f + 25 + 12}));
    Rect left = tip_rect({10, 100}, Edge::Left, {9, 67, 41, 99}, {80, 14});
    EXPECT_EQ(left.x0, 68);
    EXPECT_EQ(left.y0, 100 + 83 - 12);
}

TEST(Menu, RowsWidthAndSide) {
    auto items = menu_items(false, "a1");
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(*items[0].label, "Ask Pyrvane");
    EXPECT_EQ(*items[4].label, "Dictate a Reply");
    EXPECT_FALSE(items[5].label);
    EXPECT_FALSE(items[9].label);
    EXPECT_EQ(*items[10].label, "Quit Vesmark Pyrvane");
    auto& dictate = std::get<app::actions::Dictate>(items[4].action->v);
    EXPECT_EQ(dictate.target.agent_id, "a1");
    auto stop = menu_items(true, "a1");
    EXPECT_EQ(*stop[4].label, "Stop Dictating");
    EXPECT_EQ(std::get<app::actions::Dictate>(stop[4].action->v).target, dictate.target);

    MenuWindow menu{true, {1880, 300}, false, false};
    auto width = [](const std::string& s) { return 7.0f * static_cast<float>(s.size()); };
    Rect r = menu_window(menu, Edge::Right, items, width);
    EXPECT_EQ(r.width(), 7.0f * 20 + 46);  // "Quit Vesmark Pyrvane" is the widest
    EXPECT_EQ(r.height(), 22 * 9 + 9 * 2 + 10);
    EXPECT_EQ(r.x1, 1880 - 4);
    EXPECT_EQ(r.y0, 300);
    EXPECT_EQ(menu_window(menu, Edge::Left, items, width).x0, 1884);
    std::vector<MenuItem> separators{{std::nullopt, std::nullopt}};
    EXPECT_EQ(menu_window(menu, Edge::Left, separators, width).width(), 46);
}

TEST(Menu, ClosesOnChoiceEscapeLostFocusOrAClickElsewhere) {
    struct Case {
        bool was_focused;
        MenuReport report;
        bool open;
    };
    for (const Case& c : {
             Case{false, {false, false, Focus::NotFocused, false}, true},  // never focused yet
             Case{true, {false, false, Focus::NotFocused, false}, false},
             Case{true, {false, false, Focus::Unknown, false}, true},
             Case{false, {true, false, Focus::Unknown, false}, false},
             Case{false, {false, true, Focus::Focused, false}, false},
             Case{false, {false, false, Focus::Unknown, true}, false},  // the focus was refused
             Case{true, {false, false, Focus::Focused, true}, false},
         }) {
        MenuWindow menu{true, {}, c.was_focused, false};
        menu_after(menu, c.report);
        EXPECT_EQ(menu.open, c.open);
    }
}

TEST(PanelFocus, LosingTheFocusClosesUnlessSomethingKeepsIt) {
    struct Case {
        bool was_focused;
        Focus focus;
        PanelKeeps keeps;
        bool picker;
        bool closes;
    };
    for (const Case& c :
         {Case{true, Focus::NotFocused, {}, false, true}, Case{false, Focus::NotFocused, {}, false, false},
          Case{true, Focus::Unknown, {}, false, false},
          Case{true, Focus::NotFocused, {true, false, false}, false, false},
          Case{true, Focus::NotFocused, {false, true, false}, false, false},
          Case{true, Focus::NotFocused, {false, false, true}, false, false},
          Case{true, Focus::NotFocused, {}, true, false}}) {
        PanelWindow panel;
        panel.focused = c.was_focused;
        panel.picker_open = c.picker;
        EXPECT_EQ(panel_focus_closes(panel, c.focus, c.keeps), c.closes);
        if (c.focus != Focus::Unknown) {
            EXPECT_EQ(panel.focused, c.focus == Focus::Focused);
        }
    }
}

TEST(SelectWindow, OnePixelShortOfItsDisplay) {
    Placement one = select_window({0, 0, 1920, 1080}, 1);
    EXPECT_EQ(one.position, (Point{0, 0}));
    EXPECT_EQ(one.size, (Size{1920, 1079}));
    Placement two = select_window({3840, 0, 7680, 2160}, 2);
    EXPECT_EQ(two.position, (Point{1920, 0}));
    EXPECT_EQ(two.size, (Size{1920, 1079.5f}));
}

TEST(SelectWindow, CropOfTheFrozenPicture) {
    const Rect window{0, 0, 1920, 1079};
    EXPECT_EQ(crop_of(window, window, 1920, 1080), (Crop{0, 0, 1920, 1080}));
    EXPECT_EQ(crop_of(window, {500, 100, 500, 600}, 1920, 1080), std::nullopt);  // zero width
    EXPECT_EQ(crop_of(window, {-50, -50, 100, 100}, 1920, 1080), (Crop{0, 0, 100, 100}));
    EXPECT_EQ(crop_of({0, 0, 0, 1079}, window, 1920, 1080), std::nullopt);
    // A window at scale 2: 960 points wide over a 1920-pixel picture.
    EXPECT_EQ(crop_of({1920, 0, 2880, 540}, {2020, 10, 2120, 60}, 1920, 1080), (Crop{200, 20, 200, 100}));
}

TEST(CardPlace, BesideTheSelection) {
    std::vector<Rect> monitors{kWork};
    // Room on the right.
    CardPlace right = card_place({100, 100, 300, 200}, monitors, 0, std::nullopt);
    EXPECT_EQ(right.position, (Point{314, 100}));
    EXPECT_EQ(right.height, 300);
    // Near the right edge: to its left.
    CardPlace left = card_place({1700, 100, 1800, 200}, monitors, 0, std::nullopt);
    EXPECT_EQ(left.position.x, 1700 - 414);
    // As wide as the monitor: inside it, 14 left of the selection's right edge.
    CardPlace inside = card_place({0, 100, 1920, 200}, monitors, 0, std::nullopt);
    EXPECT_EQ(inside.position.x + kCardWidth, 1920 - 14);
    // Height bounds: 160 at least, the monitor height - 16 at most.
    EXPECT_EQ(card_place({100, 100, 300, 200}, monitors, 20, std::nullopt).height, 160);
    EXPECT_EQ(card_place({100, 100, 300, 200}, monitors, 5000, std::nullopt).height, 1024);
    // A placed card keeps its x and moves up only as far as it must.
    CardPlace grown = card_place({100, 900, 300, 950}, monitors, 500, Point{314, 700});
    EXPECT_EQ(grown.position, (Point{314, 1040 - 500 - 8}));
    CardPlace kept = card_place({100, 900, 300, 950}, monitors, 200, Point{314, 700});
    EXPECT_EQ(kept.position, (Point{314, 700}));
    // No monitor: a rectangle 400 beyond the selection, too narrow for
    // either side, so the card overlaps the selection from its right edge.
    CardPlace none = card_place({100, 100, 300, 200}, {}, 0, std::nullopt);
    EXPECT_EQ(none.position, (Point{300 - 414, 100}));
}

TEST(CaptureQueue, OnlyTheLastQueuedWorkerRunsOnTheThirdFrame) {
    CaptureQueue queue;
    std::vector<int> ran;
    queue_capture(queue, [&](auto) { ran.push_back(1); });
    EXPECT_FALSE(capture_countdown(queue));
    queue_capture(queue, [&](auto) { ran.push_back(2); });
    EXPECT_TRUE(queue.capture_pending);
    EXPECT_FALSE(capture_countdown(queue));
    EXPECT_FALSE(capture_countdown(queue));
    PendingWorker worker = capture_countdown(queue);
    ASSERT_TRUE(worker);
    worker({});
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_FALSE(capture_countdown(queue));
    EXPECT_TRUE(queue.capture_pending);  // cleared by the worker's result
}

}  // namespace
