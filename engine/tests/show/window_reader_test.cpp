// The driver's window listings and elements as Show me reads them: the one
// reader of a listing's entry, rectangles with either key form, the window
// filter of a display and its order, and elements read with defaults.
#include "show/window_reader.h"

#include <gtest/gtest.h>

namespace {

using pv::json::Sorted;

// A listing entry with pid, id, app name, title and bounds, but no z_index, is_on_screen or layer.
Sorted entry(std::int64_t pid, std::int64_t id, double x, double y, double w, double h) {
    return Sorted{{"pid", pid},
                  {"window_id", id},
                  {"app_name", "App"},
                  {"title", "T"},
                  {"bounds", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}};
}

// Takes the entry by value, so each row changes its own copy of base.
Sorted with(Sorted e, const char* key, Sorted value) {
    e[key] = std::move(value);
    return e;
}

struct EntryRow {
    const char* name;
    Sorted entry;
    bool read;
};

TEST(ShowWindowReader, OneEntry) {
    const Sorted base = entry(4, 7, 10, 20, 800, 600);
    // A width given as text rejects the entry even when w is present. A float pid, a pid of 2^63
    // or more, null bounds or a non-object reject it. A negative window_id, or a title that is not
    // text, is still read.
    const EntryRow rows[] = {
        {"win-1 a whole entry", base, true},
        {"win-2 w and h in place of width and height",
         with(base, "bounds", Sorted{{"x", 0}, {"y", 0}, {"w", 5}, {"h", 6}}), true},
        {"win-3 a text width rejects it even with w",
         with(base, "bounds", Sorted{{"x", 0}, {"y", 0}, {"width", "5"}, {"w", 5}, {"height", 6}}), false},
        {"win-4 a missing y", with(base, "bounds", Sorted{{"x", 0}, {"width", 5}, {"height", 6}}), false},
        {"win-5 a float pid", with(base, "pid", 4.0), false},
        {"win-6 a pid past the signed range", with(base, "pid", Sorted(std::uint64_t{1} << 63)), false},
        {"win-7 a negative window_id", with(base, "window_id", -3), true},
        {"win-8 no bounds", with(base, "bounds", nullptr), false},
        {"win-9 a text title is optional", with(base, "title", 5), true},
        {"win-10 not an object", Sorted::array({1, 2}), false},
    };
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(show::window_from_json(row.entry).has_value(), row.read);
    }
    // A title that is not text reads as "", and a z_index given as a float reads as 0.
    auto read = show::window_from_json(with(with(base, "z_index", 3), "title", 5));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pid, 4);
    EXPECT_EQ(read->window_id, 7);
    EXPECT_EQ(read->app_name, "App");
    EXPECT_EQ(read->title, "");
    EXPECT_EQ(read->z_index, 3);
    EXPECT_EQ(show::bounds_of(*read), (model::Rect{10, 20, 800, 600}));
    EXPECT_EQ(show::window_from_json(with(base, "z_index", 2.5))->z_index, 0);
    // Rectangles accept w and h in place of width and height.
    EXPECT_EQ(show::rect_from_json(Sorted{{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}),
              (model::Rect{1, 2, 3, 4}));
}

struct FilterRow {
    const char* name;
    Sorted entry;
    bool listed;
};

// The display is (0, 0, 1000, 800); pid 99 is left out.
TEST(ShowWindowReader, WindowsOnTheDisplay) {
    const Sorted base = entry(4, 7, 10, 20, 300, 200);
    // is_on_screen rejects only a real false. A layer other than 0 is rejected when it is an
    // integer, while a missing layer or a float 25.0 passes. A window that only touches an edge,
    // such as x -300 with width 300 or y 800, is off the display, but one pixel of overlap is
    // enough.
    const FilterRow rows[] = {
        {"flt-1 on screen", with(base, "is_on_screen", true), true},
        {"flt-2 not on screen", with(base, "is_on_screen", false), false},
        {"flt-3 is_on_screen not a boolean", with(base, "is_on_screen", 0), true},
        {"flt-4 layer 0", with(base, "layer", 0), true},
        {"flt-5 layer 25", with(base, "layer", 25), false},
        {"flt-6 no layer", base, true},
        {"flt-7 layer a float", with(base, "layer", 25.0), true},
        {"flt-8 layer negative", with(base, "layer", -1), false},
        {"flt-9 touching the left edge", entry(4, 7, -300, 20, 300, 200), false},
        {"flt-10 one pixel over the left edge", entry(4, 7, -299, 20, 300, 200), true},
        {"flt-11 touching the bottom edge", entry(4, 7, 10, 800, 300, 200), false},
        {"flt-12 a left-out pid", entry(99, 7, 10, 20, 300, 200), false},
        {"flt-13 a malformed entry", with(base, "pid", "4"), false},
    };
    for (const FilterRow& row : rows) {
        SCOPED_TRACE(row.name);
        Sorted answer = {{"windows", Sorted::array({row.entry})}};
        EXPECT_EQ(show::windows_on_display(answer, {0, 0, 1000, 800}, {99}).size(), row.listed ? 1u : 0u);
    }
}

// Windows are sorted by z_index from highest to lowest, and ties keep their listing order. An
// entry with no z_index counts as 0, so the order is z 5 (2, 4), then z 1 (1, 5), then 3. A
// windows value that is not an array, or an answer that is not an object, gives no windows.
TEST(ShowWindowReader, FrontFirstAndStable) {
    Sorted answer = {
        {"windows", Sorted::array({with(entry(1, 1, 0, 0, 10, 10), "z_index", 1),
                                   with(entry(1, 2, 0, 0, 10, 10), "z_index", 5), entry(1, 3, 0, 0, 10, 10),
                                   with(entry(1, 4, 0, 0, 10, 10), "z_index", 5),
                                   with(entry(1, 5, 0, 0, 10, 10), "z_index", 1)})}};
    std::vector<std::int64_t> order;
    for (const show::DriverWindow& w : show::windows_on_display(answer, {0, 0, 100, 100}, {}))
        order.push_back(w.window_id);
    EXPECT_EQ(order, (std::vector<std::int64_t>{2, 4, 1, 5, 3}));
    EXPECT_TRUE(show::windows_on_display(Sorted{{"windows", "none"}}, {0, 0, 100, 100}, {}).empty());
    EXPECT_TRUE(show::windows_on_display(Sorted::array(), {0, 0, 100, 100}, {}).empty());
}

TEST(ShowWindowReader, ElementsWithDefaults) {
    // Every item is kept, even one that is not an object, and fields that are missing or of the
    // wrong type fall back to defaults: an empty role, no label or value, and no frame if any
    // coordinate is text. A top-level object instead of an array gives no elements.
    Sorted items = Sorted::array({
        Sorted{{"role", "button"},
               {"label", "Save"},
               {"value", nullptr},
               {"frame", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}}},
        Sorted{
            {"role", 5}, {"label", 7}, {"value", "v"}, {"frame", {{"x", "1"}, {"y", 2}, {"w", 3}, {"h", 4}}}},
        "not an object",
    });
    std::vector<show::Element> e = show::read_elements(items);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].role, "button");
    EXPECT_EQ(e[0].label, "Save");
    EXPECT_EQ(e[0].value, std::nullopt);
    EXPECT_EQ(e[0].frame, (model::Rect{1, 2, 3, 4}));
    EXPECT_EQ(e[1].role, "");
    EXPECT_EQ(e[1].label, std::nullopt);
    EXPECT_EQ(e[1].value, "v");
    EXPECT_EQ(e[1].frame, std::nullopt);
    EXPECT_EQ(e[2].role, "");
    EXPECT_TRUE(show::read_elements(Sorted::object()).empty());
}

}  // namespace
