#include "os/mouse_changes.h"

#include <gtest/gtest.h>

namespace {

using Buttons = std::array<bool, os::MouseChanges::kButtons>;

struct Seen {
    ImVec2 pointer;
    Buttons buttons;
    bool more;
};

// One frame: the backend reports the window's state now; the changes may
// replace it.
Seen frame(os::MouseChanges& mouse, ImVec2 now, Buttons down_now) {
    Seen s{now, down_now, false};
    s.more = mouse.apply(s.pointer, s.buttons);
    return s;
}

// A press and its release on one place, then a move elsewhere, all before
// the next frame: the press and the release are seen there, a frame each.
TEST(MouseChanges, AClickFollowedByAMoveIsSeenWhereItHappened) {
    os::MouseChanges mouse;
    mouse.moved({10, 20});
    mouse.changed(0, true, mouse.pointer());
    mouse.changed(0, false, mouse.pointer());
    mouse.moved({300, 400});

    Seen s = frame(mouse, {300, 400}, {true});  // the backend keeps a press for a frame
    EXPECT_EQ(s.pointer.x, 10);
    EXPECT_EQ(s.pointer.y, 20);
    EXPECT_TRUE(s.buttons[0]);
    EXPECT_TRUE(s.more);

    s = frame(mouse, {300, 400}, {});
    EXPECT_EQ(s.pointer.x, 10);
    EXPECT_FALSE(s.buttons[0]);
    EXPECT_FALSE(s.more);

    s = frame(mouse, {300, 400}, {});
    EXPECT_EQ(s.pointer.x, 300);  // nothing waits: the window's state now
    EXPECT_FALSE(s.buttons[0]);
}

// Two buttons: a change of one keeps what the frames saw of the other; a
// held button with nothing waiting follows the backend (a drag goes on).
TEST(MouseChanges, OtherButtonsKeepTheirStateAndADragFollowsThePointer) {
    os::MouseChanges mouse;
    mouse.changed(1, true, {5, 5});
    Seen s = frame(mouse, {5, 5}, {false, true});
    EXPECT_TRUE(s.buttons[1]);
    mouse.changed(0, true, {6, 6});
    mouse.changed(0, false, {6, 6});
    s = frame(mouse, {50, 50}, {true, true});
    EXPECT_TRUE(s.buttons[0]);
    EXPECT_TRUE(s.buttons[1]);
    s = frame(mouse, {50, 50}, {false, true});
    EXPECT_FALSE(s.buttons[0]);
    EXPECT_TRUE(s.buttons[1]);
    EXPECT_EQ(s.pointer.x, 6);
    s = frame(mouse, {70, 80}, {false, true});
    EXPECT_EQ(s.pointer.x, 70);
    EXPECT_TRUE(s.buttons[1]);
    // Out-of-range buttons are not kept.
    mouse.changed(7, true, {1, 1});
    EXPECT_FALSE(frame(mouse, {70, 80}, {}).more);
}

// A press, a move and the release before one frame: the button is seen held
// where it was released for a frame of its own, so the move is a drag.
TEST(MouseChanges, AQuickDragIsSeenHeldWhereItEnds) {
    os::MouseChanges mouse;
    mouse.changed(0, true, {400, 300});
    mouse.moved({700, 500});
    mouse.changed(0, false, {700, 500});
    const Seen pressed = frame(mouse, {700, 500}, {true});
    EXPECT_EQ(pressed.pointer.x, 400);
    EXPECT_TRUE(pressed.buttons[0]);
    const Seen held = frame(mouse, {700, 500}, {});
    EXPECT_EQ(held.pointer.x, 700);
    EXPECT_TRUE(held.buttons[0]);
    const Seen released = frame(mouse, {700, 500}, {});
    EXPECT_EQ(released.pointer.x, 700);
    EXPECT_FALSE(released.buttons[0]);
    EXPECT_FALSE(released.more);
    // Pressed in one frame, moved and released before the next: the same.
    mouse.changed(0, true, {10, 10});
    frame(mouse, {10, 10}, {true});
    mouse.changed(0, false, {90, 10});
    EXPECT_TRUE(frame(mouse, {90, 10}, {}).buttons[0]);
    EXPECT_FALSE(frame(mouse, {90, 10}, {}).buttons[0]);
}

}  // namespace
