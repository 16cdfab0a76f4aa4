// Show me's geometry: the role words, the control list (edges, occlusion,
// sizes, the share on the display, labels, the cap), a screen rectangle in
// picture pixels and an answer's target back on the screen.
#include "show/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using model::Rect;
using show::geom::Capture;
using show::geom::Control;

// A 1000 x 500 display at (100, 50) captured at twice its size.
const Capture kCapture{{100, 50, 1000, 500}, 2000, 1000};

// Builds a driver element; the aggregate's order is frame, role, label, value, so the frame goes
// first although it is the second parameter.
show::Element element(std::string role, Rect frame, std::optional<std::string> label = std::nullopt,
                      std::optional<std::string> value = std::nullopt) {
    return show::Element{frame, std::move(role), std::move(label), std::move(value)};
}

// A window of the driver's list together with its elements; the pid is 1000 + id, and only pid,
// id, bounds and z_index are set.
show::geom::AskedWindow window(std::int64_t id, Rect bounds, std::int64_t z,
                               std::vector<show::Element> elements) {
    show::DriverWindow w;
    w.pid = 1000 + id;
    w.window_id = id;
    w.x = bounds.x;
    w.y = bounds.y;
    w.width = bounds.w;
    w.height = bounds.h;
    w.z_index = z;
    return {w, std::move(elements)};
}

// Maps a driver role string to the word shown for it, or to nullopt for roles that yield no
// control.
struct RoleRow {
    const char* name;
    const char* driver_role;
    std::optional<std::string_view> word;
};

// The rows show the normalisation. A leading upper-case AX is stripped, even twice (role-2), but
// not in lower case (role-7). Underscores, hyphens and blanks separate words and case is ignored,
// so push_button and Push Button agree. Only whole known roles count, so AXRadio, a text field, an
// empty string and a bare AX give nothing.
TEST(ShowGeom, RoleWords) {
    const RoleRow rows[] = {
        {"role-1 AX prefix", "AXButton", "button"},
        {"role-2 the prefix twice", "AXAXButton", "button"},
        {"role-3 an underscore", "push_button", "button"},
        {"role-4 a blank and capitals", "Push Button", "button"},
        {"role-5 AXRadio is no radio button", "AXRadio", std::nullopt},
        {"role-6 radio button", "AXRadioButton", "radio"},
        {"role-7 a lower-case prefix stays", "axbutton", std::nullopt},
        {"role-8 hyphens", "menu-bar-item", "menu item"},
        {"role-9 toggle", "ToggleButton", "checkbox"},
        {"role-10 combo box", "combo box", "popup"},
        {"role-11 spin button", "SpinButton", "stepper"},
        {"role-12 disclosure", "AXDisclosureTriangle", "disclosure"},
        {"role-13 page tab", "page_tab", "tab"},
        {"role-14 hyperlink", "Hyperlink", "link"},
        {"role-15 slider", "slider", "slider"},
        {"role-16 a text field", "AXTextField", std::nullopt},
        {"role-17 empty", "", std::nullopt},
        {"role-18 only the prefix", "AX", std::nullopt},
    };
    for (const RoleRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(show::geom::role_name(row.driver_role), row.word);
    }
}

struct BuildRow {
    const char* name;
    std::vector<show::geom::AskedWindow> windows;
    // Records the window_id of each produced control rather than the control itself, so a row
    // checks both which elements survive and their order.
    std::vector<std::int64_t> kept_windows;  // the window_id of each control, in order
};

TEST(ShowGeom, WhichElementsBecomeControls) {
    const Rect win{200, 100, 400, 300};  // x 200..600, y 100..400
    // The centre must lie in the half-open window rect: with win spanning x 200..600, a centre at
    // x 600 (ctl-1) or y 400 (ctl-3) is out, while x 200 or y 100 is in. Width and height need at
    // least 4 px (ctl-7, ctl-8). A higher z_index covers a centre inside its bounds, so ctl-11's
    // window starting at x 321 leaves the centre at 320 free.
    const BuildRow rows[] = {
        // Centre (600, 150): on the right edge, outside.
        {"ctl-1 centre on the right edge", {window(1, win, 0, {element("button", {580, 140, 40, 20})})}, {}},
        // Centre (200, 150): on the left edge, inside.
        {"ctl-2 centre on the left edge", {window(1, win, 0, {element("button", {180, 140, 40, 20})})}, {1}},
        {"ctl-3 centre on the bottom edge", {window(1, win, 0, {element("button", {300, 390, 40, 20})})}, {}},
        {"ctl-4 centre on the top edge", {window(1, win, 0, {element("button", {300, 90, 40, 20})})}, {1}},
        {"ctl-5 no role word", {window(1, win, 0, {element("AXStaticText", {300, 200, 40, 20})})}, {}},
        {"ctl-6 no frame",
         {window(1, win, 0, {show::Element{std::nullopt, "button", "Go", std::nullopt}})},
         {}},
        {"ctl-7 3.9 px wide", {window(1, win, 0, {element("button", {300, 200, 3.9, 20})})}, {}},
        {"ctl-8 4 px wide", {window(1, win, 0, {element("button", {300, 200, 4, 20})})}, {1}},
        {"ctl-9 3.9 px high", {window(1, win, 0, {element("button", {300, 200, 20, 3.9})})}, {}},
        // Covered at its centre by the window in front.
        {"ctl-10 centre covered by a higher window",
         {window(1, win, 0, {element("button", {300, 200, 40, 20})}), window(2, {310, 150, 200, 200}, 5, {})},
         {}},
        // Half covered, the centre (320, 210) free: kept.
        {"ctl-11 half covered, centre free",
         {window(1, win, 0, {element("button", {300, 200, 40, 20})}), window(2, {321, 150, 200, 200}, 5, {})},
         {1}},
        // A lower window does not cover.
        {"ctl-12 a lower window does not cover",
         {window(1, win, 3, {element("button", {300, 200, 40, 20})}), window(2, {250, 150, 200, 200}, 1, {})},
         {1}},
        // Front first: the higher window's controls come first.
        {"ctl-13 front window first",
         {window(1, win, 0, {element("button", {300, 120, 40, 20})}),
          window(2, {650, 100, 200, 200}, 9, {element("link", {700, 150, 40, 20})})},
         {2, 1}},
        // Equal z_index: the given order stays.
        {"ctl-14 equal z_index keeps the order",
         {window(1, win, 4, {element("button", {300, 120, 40, 20})}),
          window(2, {650, 100, 200, 200}, 4, {element("link", {700, 150, 40, 20})})},
         {1, 2}},
        // 40 x 40 whose left 20 lie on the display (which starts at x 100).
        {"ctl-15 exactly half on the display",
         {window(1, {0, 100, 400, 300}, 0, {element("button", {80, 200, 40, 40})})},
         {1}},
        {"ctl-16 less than half on the display",
         {window(1, {0, 100, 400, 300}, 0, {element("button", {79, 200, 40, 40})})},
         {}},
        {"ctl-17 NaN frame", {window(1, win, 0, {element("button", {std::nan(""), 200, 40, 20})})}, {}},
    };
    // ctl-15 and ctl-16 hinge on the display's left edge at x 100: the button spanning 80..120 has
    // 20 of its 40 px on the display and is kept, while 79..119 has only 19 and is dropped.
    for (const BuildRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Control> controls = show::geom::build_controls(kCapture, row.windows);
        std::vector<std::int64_t> ids;
        for (const Control& c : controls) ids.push_back(c.window_id);
        EXPECT_EQ(ids, row.kept_windows);
        // Numbers are 1-based and follow output order, so after the front-first sort, window 2's
        // control is number 1 in ctl-13.
        for (std::size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(controls[i].number, i + 1);
    }
}

// Worked box: the frame's x 90..130 is clipped to the display's x 100..130, giving (100, 60, 30,
// 40) on the screen. Subtracting the origin (100, 50) and doubling gives (0, 20, 60, 80), while
// frame keeps the unclipped rect.
TEST(ShowGeom, AControlCarriesItsClippedScaledBoxAndItsFrame) {
    // 40 x 40 at x 90: 30 px on the display (x 100..130).
    std::vector<Control> controls = show::geom::build_controls(
        kCapture, {window(7, {0, 0, 600, 400}, 0, {element("AXButton", {90, 60, 40, 40}, " Save ")})});
    ASSERT_EQ(controls.size(), 1u);
    const Control& c = controls[0];
    EXPECT_EQ(c.label, "Save");
    EXPECT_EQ(c.role, "button");
    EXPECT_EQ(c.box, (Rect{0, 20, 60, 80}));
    EXPECT_EQ(c.frame, (Rect{90, 60, 40, 40}));
    EXPECT_EQ(c.window_id, 7);
    EXPECT_EQ(c.number, 1u);
}

// Three hundred identical elements that would all be kept show the cap: only the first 250 are
// returned, numbered up to 250.
TEST(ShowGeom, TheListStopsAt250) {
    std::vector<show::Element> many(300, element("button", {300, 200, 20, 20}, "Go"));
    std::vector<Control> controls =
        show::geom::build_controls(kCapture, {window(1, {200, 100, 400, 300}, 0, many)});
    ASSERT_EQ(controls.size(), 250u);
    EXPECT_EQ(controls.back().number, 250u);
}

struct LabelRow {
    const char* name;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::optional<std::string> shown;
};

// control_label trims whitespace, including no-break spaces, and removes control characters. It
// returns nullopt when nothing is left or when the label equals the trimmed value, and it cuts the
// result to 96 UTF-16 units.
TEST(ShowGeom, Labels) {
    const std::string letters200(200, 'a');
    // 95 letters, then a character outside the BMP (two UTF-16 units).
    const std::string astral = std::string(95, 'b') + "\xF0\x9F\x98\x80" + "c";
    // lbl-7 worked: 95 letters plus the two-unit character make 97 units, over 96, so the cut
    // falls before that character and the final c goes with it, leaving 95 letters.
    const LabelRow rows[] = {
        {"lbl-1 none", std::nullopt, std::nullopt, std::nullopt},
        {"lbl-2 blank", "  \t ", std::nullopt, std::nullopt},
        {"lbl-3 trimmed", "  Open \n", std::nullopt, "Open"},
        {"lbl-4 equal to the value", "report.txt", " report.txt ", std::nullopt},
        {"lbl-5 differs from the value", "Name", "report.txt", "Name"},
        {"lbl-6 200 letters cut to 96", letters200, std::nullopt, std::string(96, 'a')},
        {"lbl-7 the astral character would pass 96 units", astral, std::nullopt, std::string(95, 'b')},
        {"lbl-8 control characters dropped",
         "Sa\x01v\xC2\x85"
         "e\x7f",
         std::nullopt, "Save"},
        {"lbl-9 only control characters", "\x01\x02", std::nullopt, std::nullopt},
        {"lbl-10 no-break space trimmed", "\xC2\xA0Ok\xC2\xA0", std::nullopt, "Ok"},
        {"lbl-11 value equal to the untrimmed label", "Go", "Go", std::nullopt},
    };
    for (const LabelRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(show::geom::control_label(row.label, row.value), row.shown);
    }
}

struct PictureRow {
    const char* name;
    Rect screen;
    std::optional<Rect> picture;
};

// to_picture clips to the display, then subtracts its origin (100, 50) and doubles. pic-1's (200,
// 100, 50, 20) becomes (200, 100, 100, 40); pic-3's 80..120 keeps only 100..120, giving x 0 and
// width 40.
TEST(ShowGeom, ScreenRectanglesInPicturePixels) {
    const double inf = std::numeric_limits<double>::infinity();
    // pic-7 has 3 of its 6 px on the display, exactly half yet under the 4 px minimum, so it is
    // dropped just like pic-2.
    const PictureRow rows[] = {
        {"pic-1 inside", {200, 100, 50, 20}, Rect{200, 100, 100, 40}},
        {"pic-2 3.9 px wide", {200, 100, 3.9, 20}, std::nullopt},
        {"pic-3 half off the left edge", {80, 100, 40, 40}, Rect{0, 100, 40, 80}},
        {"pic-4 more than half off", {79, 100, 40, 40}, std::nullopt},
        {"pic-5 off the display", {2000, 100, 40, 40}, std::nullopt},
        {"pic-6 infinite", {inf, 100, 40, 40}, std::nullopt},
        {"pic-7 less than 4 px on the display", {1097, 100, 6, 40}, std::nullopt},
    };
    for (const PictureRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(show::geom::to_picture(kCapture, row.screen), row.picture);
    }
}

// A Target is either a control number or a box in picture pixels; check_box turns it into a screen
// rect or nullopt.
struct TargetRow {
    const char* name;
    show::geom::Target target;
    std::optional<Rect> screen;
};

TEST(ShowGeom, TargetsBackOnTheScreen) {
    std::vector<Control> controls = show::geom::build_controls(
        kCapture, {window(1, {200, 100, 400, 300}, 0,
                          {element("button", {300, 200, 40, 20}), element("link", {400, 200, 40, 20})})});
    ASSERT_EQ(controls.size(), 2u);
    // Numbers are 1-based and give back the control's unclipped frame. A box is mapped back by
    // halving and adding (100, 50), without clipping, and may stray up to 0.5 picture px past each
    // side. tgt-5 at -0.5 gives 99.75; tgt-7 ends at 2000.5 and gives x 1099.75; tgt-9 ends at y
    // 1000.5 and gives y 549.5 with height 0.75. Boxes narrower than 1 px or holding NaN are
    // refused.
    const TargetRow rows[] = {
        {"tgt-1 control 1", std::uint32_t{1}, Rect{300, 200, 40, 20}},
        {"tgt-2 control 2", std::uint32_t{2}, Rect{400, 200, 40, 20}},
        {"tgt-3 control 0 never", std::uint32_t{0}, std::nullopt},
        {"tgt-4 no such control", std::uint32_t{3}, std::nullopt},
        {"tgt-5 box at -0.5", Rect{-0.5, -0.5, 1, 1}, Rect{99.75, 49.75, 0.5, 0.5}},
        {"tgt-6 box at -0.6", Rect{-0.6, 0, 1, 1}, std::nullopt},
        {"tgt-7 box ending at W + 0.5", Rect{1999.5, 0, 1, 1}, Rect{1099.75, 50, 0.5, 0.5}},
        {"tgt-8 box past W + 0.5", Rect{1999.6, 0, 1, 1}, std::nullopt},
        {"tgt-9 box ending at H + 0.5", Rect{0, 999, 2, 1.5}, Rect{100, 549.5, 1, 0.75}},
        {"tgt-10 box narrower than 1", Rect{10, 10, 0.9, 5}, std::nullopt},
        {"tgt-11 box with NaN", Rect{std::nan(""), 10, 5, 5}, std::nullopt},
        {"tgt-12 a box", Rect{200, 100, 80, 40}, Rect{200, 100, 40, 20}},
    };
    for (const TargetRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(show::geom::check_box(kCapture, controls, row.target), row.screen);
    }
}

// A capture needs a finite display rect whose width is at least 1 and a picture with non-zero
// width and height; negative display coordinates are allowed.
TEST(ShowGeom, CaptureValidity) {
    const double nan = std::nan("");
    EXPECT_TRUE(show::geom::capture_valid(kCapture));
    EXPECT_TRUE(show::geom::capture_valid({{-1920, 0, 1, 1}, 1, 1}));
    EXPECT_FALSE(show::geom::capture_valid({{0, 0, 0.9, 100}, 10, 10}));
    EXPECT_FALSE(show::geom::capture_valid({{0, 0, 100, 100}, 0, 10}));
    EXPECT_FALSE(show::geom::capture_valid({{0, 0, 100, 100}, 10, 0}));
    EXPECT_FALSE(show::geom::capture_valid({{nan, 0, 100, 100}, 10, 10}));
    EXPECT_FALSE(show::geom::capture_valid({{0, 0, std::numeric_limits<double>::infinity(), 100}, 10, 10}));
}

}  // namespace
