// A computer-use driver in the test's own process for the Show me worker's
// tests: it answers "list_windows" and "get_window_state" from values the test
// sets, records every call, and can refuse to serve, to connect or to list.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "show/driver_queries.h"

namespace show_test {

using pv::json::Sorted;

struct FakeDriver {
    bool serving = true;
    bool connect_fails = false;
    bool listing_fails = false;
    Sorted windows = Sorted{{"windows", Sorted::array()}};  // the "list_windows" answer
    std::map<std::int64_t, Sorted> elements;                // "elements" of each window_id
    std::vector<std::string> calls;                         // "list_windows", "get_window_state 7", ...
    int connects = 0;

    show::DriverAccess access() {
        show::DriverAccess a;
        a.serving = [this] { return serving; };
        a.connect = [this]() -> pv::Result<show::cua::CuaSession> {
            ++connects;
            if (connect_fails) return pv::Error("Cua Driver didn't answer");
            auto [tx, rx] = runtime::make_channel<show::cua::CuaRequest>(1);
            return show::cua::CuaSession(std::move(tx));
        };
        a.call = [this](show::cua::CuaSession&, std::string_view tool, Sorted args,
                        std::chrono::nanoseconds) -> show::cua::CuaReply {
            if (tool == "get_window_state") {
                const std::int64_t id = args["window_id"].get<std::int64_t>();
                calls.push_back("get_window_state " + std::to_string(id));
                auto it = elements.find(id);
                return Sorted{{"elements", it == elements.end() ? Sorted::array() : it->second}};
            }
            calls.push_back(std::string(tool));
            if (tool == "list_windows") {
                if (listing_fails) return pv::Error("Cua Driver took too long (list_windows)");
                return windows;
            }
            return Sorted{{"ended", true}};
        };
        return a;
    }

    // A window entry of a listing.
    static Sorted window(std::int64_t pid, std::int64_t id, double x, double y, double w, double h,
                         std::int64_t z = 0) {
        return Sorted{{"pid", pid},
                      {"window_id", id},
                      {"bounds", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}},
                      {"z_index", z},
                      {"is_on_screen", true},
                      {"layer", 0}};
    }
    // An element of a window.
    static Sorted element(const char* role, const char* label, double x, double y, double w, double h) {
        return Sorted{
            {"role", role}, {"label", label}, {"frame", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}};
    }
};

}  // namespace show_test
