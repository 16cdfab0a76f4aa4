// The Show me requests that drive the guide step by step, and the screen
// capture record `Captured` with its display rectangle `Rect`. The Show me
// worker compares the identifiers they carry with the run it drives.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "model/request_read.h"

namespace model {

// A rectangle in screen coordinates; fractions and negative values are kept.
struct Rect {
    double x = 0;  // left edge
    double y = 0;  // top edge
    double w = 0;  // width
    double h = 0;  // height
    bool operator==(const Rect&) const = default;
    static const pv::json::Table<Rect>& json_table();
};

// One screen capture handed to the guide.
struct Captured {
    std::string run_id;                      // the guide run
    std::string capture_id;                  // identifier of this capture
    std::uint32_t step = 0;                  // the guide step the capture was taken for
    Rect display;                            // the captured display's rectangle
    std::uint32_t image_width = 0;           // px
    std::uint32_t image_height = 0;          // px
    std::vector<std::int64_t> exclude_pids;  // processes for the guide to leave out; empty when not given
    bool marked_only = false;                // flag for the guide
    bool app_watches_screen = false;         // flag for the guide
    bool operator==(const Captured&) const = default;
    static const pv::json::Table<Captured>& json_table();
};

namespace requests {

// `show.start`: start a guide run.
struct ShowStart {
    std::string run_id;  // the guide run
    bool operator==(const ShowStart&) const = default;
    static const pv::json::Table<ShowStart>& json_table();
};

// `show.captured`: a screen capture; its keys stand beside "type".
struct ShowCaptured {
    Captured captured;  // the capture
    bool operator==(const ShowCaptured&) const = default;
    static pv::Status read_members(std::span<const pv::json::Member> members, ShowCaptured& out);
    static pv::Status read_elements(std::span<const pv::json::Value> items, ShowCaptured& out);
};

// `show.result`: the answer of one query round.
struct ShowResult {
    std::string run_id;       // the guide run
    std::uint32_t round = 0;  // the query round the answer belongs to
    std::string capture_id;   // the capture the answer was given for
    pv::json::Value result;   // the answer as the desktop obtained it; null too
    static const pv::json::Table<ShowResult>& json_table();
};

// `show.next`: go on to the next step.
struct ShowNext {
    std::string run_id;      // the guide run
    std::uint32_t step = 0;  // the step the request refers to
    bool operator==(const ShowNext&) const = default;
    static const pv::json::Table<ShowNext>& json_table();
};

// `show.again`: look again.
struct ShowAgain {
    std::string run_id;  // the guide run
    bool operator==(const ShowAgain&) const = default;
    static const pv::json::Table<ShowAgain>& json_table();
};

// `show.changed`: the screen changed.
struct ShowChanged {
    std::string run_id;      // the guide run
    std::string capture_id;  // the capture the change refers to
    std::uint32_t step = 0;  // the step the change refers to
    bool operator==(const ShowChanged&) const = default;
    static const pv::json::Table<ShowChanged>& json_table();
};

// `show.stop`: stop the run.
struct ShowStop {
    std::string run_id;  // the guide run
    bool operator==(const ShowStop&) const = default;
    static const pv::json::Table<ShowStop>& json_table();
};

}  // namespace requests
}  // namespace model

namespace pv::json {
template <>
struct TypeRule<model::Rect> : model::detail::ObjectOnly<model::Rect> {};
}  // namespace pv::json
