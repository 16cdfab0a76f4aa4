// The routine editor's form: the eleven values of a routine's draft, under the
// keys of the engine's draft, and beside them the editor's own state, which is
// never read from JSON nor written into a draft.
//
// A form is read from a card's suggested routine, from a stored routine's
// "draft" and from saved view models. Every key a draft leaves out takes the
// value of Form::default_form() at the moment of the read, and the editor's
// state always comes from it. Nothing is checked against the editor's rules:
// an hour of 25 or an unknown cadence word reads as given.
//
// Threads: the form belongs to the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/read_rules.h"

namespace model {

inline constexpr std::string_view kDefaultRoutinePreferences =
    "Ask before spending money, sending messages, deleting files outside the project, installing apps or "
    "changing system settings.";

struct Form : Readable<Form> {
    // The draft, in field order (also the element order of the array form).
    std::string name;                  // the routine's name
    std::string prompt;                // what the agent is to do on each run
    std::string cwd;                   // full path of the project folder
    std::string kind = "vesmark";      // agent kind: vesmark (the harness), claude, codex
    std::optional<std::string> model;  // model id; none: the kind's own default
    std::string timezone;              // IANA zone in which hour and minute count
    std::string cadence = "daily";     // daily, weekdays or weekly
    std::uint32_t hour = 9;            // hour of each run
    std::uint32_t minute = 0;          // minute of each run
    std::uint32_t weekday = 0;         // weekly runs: 0 Monday ... 6 Sunday
    std::string preferences = std::string(kDefaultRoutinePreferences);  // standing instructions for the agent

    // The editor's own state.
    std::optional<std::string> routine_id;         // the routine being edited; none for a new one
    std::optional<std::int64_t> routine_revision;  // its revision when the editor opened
    std::optional<std::string> operation_id;       // request id of this form's save, made on the first save
    std::optional<std::string> models_kind;        // the kind whose model list the editor last asked for
    bool model_searching = false;                  // the model picker's search line is open
    std::string model_filter;                      // the model picker's search text
    bool open = false;                             // the editor is shown

    // A new routine's form: the defaults above with the computer's time zone
    // (empty when it cannot be read). The weekday is Monday (0): the form's
    // own record fixes it so, where a list of the application helpers leaves
    // it unset.
    static Form default_form();

    static const pv::json::Table<Form>& json_table();

    // Live rules, the object form only, over the default form.
    static Result<Form> visit_map_value(const Value& object);
};

}  // namespace model

namespace pv::json {

// Every read of a form starts from one fresh default form, so that missing
// keys and the editor's state take its values.
template <>
struct TypeRule<model::Form> {
    static Status read(const Value& v, model::Form& out, const ReadOptions& o);
};
template <>
struct TextRule<model::Form> {
    static Status read(Pull& p, model::Form& out, const ReadOptions& o);
};

}  // namespace pv::json
