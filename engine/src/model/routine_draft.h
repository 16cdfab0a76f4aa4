// The routine draft: the editable content of one routine, with its two
// readers and two writers. The routines store keeps the text form in
// cards.db; the routine list carries the value form.
//
// The readers check only JSON types and integer widths. The ranges a routine
// needs (hour below 24, a known time zone, ...) are the routines store's to
// check before it saves a draft.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "model/enums.h"
#include "model/request_read.h"

namespace model {

struct Draft {
    std::string name;                    // the routine's name
    std::string prompt;                  // the task each run gives the agent
    std::string cwd;                     // the project folder each run's session starts in
    AgentKind kind = AgentKind::Claude;  // the agent that runs the routine
    std::optional<std::string> model;    // the agent's model; absent for its default
    std::string timezone;                // IANA time-zone name that hour, minute and weekday are read in
    std::string cadence;                 // "daily", "weekdays" or "weekly"
    std::uint32_t hour = 0;              // local hour of the run, 0-23
    std::uint32_t minute = 0;            // local minute of the run, 0-59
    std::uint32_t weekday = 0;           // day of a weekly routine, 0 Monday .. 6 Sunday; 0 when not given
    std::string preferences;             // free-text instructions after the task; empty when not given

    bool operator==(const Draft&) const = default;

    // Reads a draft from a JSON object (keys in any order, unknown keys
    // skipped, a known key twice rejected).
    static pv::Result<Draft> from_value(const pv::json::Value& v);
    // Reads a stored draft: one object, white space around it allowed,
    // nothing else after it.
    static pv::Result<Draft> from_json_text(std::string_view text);

    // The text form: one line of compact JSON, the eleven keys always written
    // in declaration order, an absent model as null. Does not fail.
    std::string to_json_text() const;
    // The value form: the same eleven members in an object whose keys come
    // out sorted byte by byte. Does not fail.
    pv::json::Sorted serialize() const;

    static const pv::json::Table<Draft>& json_table();
};

}  // namespace model

namespace pv::json {
template <>
struct TypeRule<model::Draft> : model::detail::ObjectOnly<model::Draft> {};
}  // namespace pv::json
