/*
 * Builds the JSON field tables that map wire keys to the members of the show requests and of the
 * capture record. Each json_table keeps its table in a function-local static, built on the first
 * call and then returned by reference; C++ makes that first construction thread-safe. ShowCaptured
 * has no table of its own and forwards both read forms to its single Captured member. The string
 * passed first to each table is its label; the request labels all share one "struct variant
 * Request::" prefix.
 */
#include "model/show_request.h"

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Table;

// Four required keys, one per edge or size; the nested display member of Captured is read through
// this table.
const Table<Rect>& Rect::json_table() {
    static const Table<Rect> t{"struct Rect",
                               {
                                   field<&Rect::x>("x"),
                                   field<&Rect::y>("y"),
                                   field<&Rect::w>("w"),
                                   field<&Rect::h>("h"),
                               }};
    return t;
}

// Only the last three keys are marked Need::defaulted; the other six carry no such mark, and
// display is read as a nested Rect object.
const Table<Captured>& Captured::json_table() {
    static const Table<Captured> t{
        "struct Captured",
        {
            field<&Captured::run_id>("runId"),
            field<&Captured::capture_id>("captureId"),
            field<&Captured::step>("step"),
            field<&Captured::display>("display"),
            field<&Captured::image_width>("imageWidth"),
            field<&Captured::image_height>("imageHeight"),
            field<&Captured::exclude_pids>("excludePids", Need::defaulted),
            field<&Captured::marked_only>("markedOnly", Need::defaulted),
            field<&Captured::app_watches_screen>("appWatchesScreen", Need::defaulted),
        }};
    return t;
}

namespace requests {

const Table<ShowStart>& ShowStart::json_table() {
    static const Table<ShowStart> t{"struct variant Request::ShowStart",
                                    {field<&ShowStart::run_id>("runId")}};
    return t;
}

// Hands the whole member span to Captured's reader, so a capture's keys are read from the same
// object level as the request around them.
pv::Status ShowCaptured::read_members(std::span<const pv::json::Member> members, ShowCaptured& out) {
    return pv::json::read_members(members, out.captured);
}

// The positional (array) form, forwarded the same way to Captured.
pv::Status ShowCaptured::read_elements(std::span<const pv::json::Value> items, ShowCaptured& out) {
    return pv::json::read_elements(items, out.captured);
}

// result is kept as a raw JSON value, so any JSON shape passes this table unchanged.
const Table<ShowResult>& ShowResult::json_table() {
    static const Table<ShowResult> t{"struct variant Request::ShowResult",
                                     {
                                         field<&ShowResult::run_id>("runId"),
                                         field<&ShowResult::round>("round"),
                                         field<&ShowResult::capture_id>("captureId"),
                                         field<&ShowResult::result>("result"),
                                     }};
    return t;
}

const Table<ShowNext>& ShowNext::json_table() {
    static const Table<ShowNext> t{"struct variant Request::ShowNext",
                                   {
                                       field<&ShowNext::run_id>("runId"),
                                       field<&ShowNext::step>("step"),
                                   }};
    return t;
}

const Table<ShowAgain>& ShowAgain::json_table() {
    static const Table<ShowAgain> t{"struct variant Request::ShowAgain",
                                    {field<&ShowAgain::run_id>("runId")}};
    return t;
}

// Both identifiers and the step are read, so the worker can match the change against its current
// capture and step.
const Table<ShowChanged>& ShowChanged::json_table() {
    static const Table<ShowChanged> t{"struct variant Request::ShowChanged",
                                      {
                                          field<&ShowChanged::run_id>("runId"),
                                          field<&ShowChanged::capture_id>("captureId"),
                                          field<&ShowChanged::step>("step"),
                                      }};
    return t;
}

const Table<ShowStop>& ShowStop::json_table() {
    static const Table<ShowStop> t{"struct variant Request::ShowStop", {field<&ShowStop::run_id>("runId")}};
    return t;
}

}  // namespace requests
}  // namespace model
