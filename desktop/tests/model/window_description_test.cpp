// The Point & Ask context line built from the foreground application.
#include "model/window_description.h"

#include <gtest/gtest.h>

namespace {

// describe_window gives one line, "App: name", followed by the title in quotes when a window title
// is present, even an empty one. No context, or an empty name, gives no line at all.
TEST(DescribeWindow, Rows) {
    struct Row {
        const char* what;
        std::optional<model::AppContext> context;
        std::vector<std::string> want;
    };
    // id and document get values that must not appear in any expected line, which shows that only
    // name and window are used.
    auto app = [](std::string name, std::optional<std::string> window) {
        model::AppContext c;
        c.name = std::move(name);
        c.window = std::move(window);
        c.id = "ignored";
        c.document = "/ignored";
        return std::optional<model::AppContext>(c);
    };
    const Row rows[] = {
        {"no context", std::nullopt, {}},
        {"name only", app("Code", std::nullopt), {"App: Code"}},
        {"name and window", app("Code", "main.rs"), {"App: Code, window \"main.rs\""}},
        {"empty title kept", app("Code", ""), {"App: Code, window \"\""}},
        {"empty name with window", app("", "main.rs"), {}},
        {"empty name alone", app("", std::nullopt), {}},
        {"quote in title unchanged", app("Code", "say \"hi\" "), {"App: Code, window \"say \"hi\" \""}},
    };
    // SCOPED_TRACE tags any failure with the row's what text.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(point_ask::describe_window(row.context), row.want);
    }
}

}  // namespace
