/*
 * Reads display lines, commands and an editor form out of one routine JSON object. Every reader
 * goes through `member`, which gives nullptr for a non-object, and `text_of`, which gives nothing
 * for a non-string. A malformed routine therefore shows fallbacks instead of failing. Schedule
 * fields are read under "draft" and run state under "lastRun". row_command and form_for_edit lead
 * back to the engine: one builds a command carrying "id" and "revision" as found, the other builds
 * an editor form from the draft.
 */
#include "ui/routines/routine_rows.h"

#include <cstdint>
#include <limits>

namespace ui::routines {

using pv::json::NumKind;
using pv::json::Value;

namespace {

const Value* member(const Value& object, std::string_view key) {
    // When a key appears twice, find_last makes the last occurrence win.
    return object.is_object() ? object.find_last(key) : nullptr;
}

const Value* draft_member(const Value& routine, std::string_view key) {
    const Value* draft = member(routine, "draft");
    return draft != nullptr ? member(*draft, key) : nullptr;
}

std::optional<std::string> text_of(const Value* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->as_string();
}

// A non-negative whole number, 0 for anything else.
std::string two_digits(const Value* value) {
    std::uint64_t n = 0;
    // Only U64 numbers count. A negative (I64) or fractional number reads 0.
    if (value != nullptr && value->is_number() && value->num_kind() == NumKind::U64) n = value->as_u64();
    std::string digits = std::to_string(n);
    // One digit gets a leading zero and longer numbers stay as they are: 7 gives "07", 123 gives
    // "123".
    return digits.size() < 2 ? "0" + digits : digits;
}

}  // namespace

std::string routine_title(const Value& routine) {
    return text_of(draft_member(routine, "name")).value_or("Routine");
}

std::string routine_prompt(const Value& routine) {
    return text_of(draft_member(routine, "prompt")).value_or("");
}

bool routine_enabled(const Value& routine) {
    const Value* enabled = member(routine, "enabled");
    return enabled != nullptr && enabled->is_bool() && enabled->as_bool();
}

// Example: enabled false, cadence "weekly", hour 9, minute 30 and no timezone give "Paused ·
// weekly at 09:30 · ".
std::string schedule_line(const Value& routine) {
    return std::string(routine_enabled(routine) ? "On" : "Paused") + " · " +
           text_of(draft_member(routine, "cadence")).value_or("") + " at " +
           two_digits(draft_member(routine, "hour")) + ":" + two_digits(draft_member(routine, "minute")) +
           " · " + text_of(draft_member(routine, "timezone")).value_or("");
}

std::optional<std::string> next_run_line(const Value& routine) {
    auto next = text_of(member(routine, "nextRun"));
    if (!next) return std::nullopt;
    return "Next: " + *next;
}

std::optional<std::string> last_run_line(const Value& routine) {
    const Value* last = member(routine, "lastRun");
    auto state = last != nullptr ? text_of(member(*last, "state")) : std::nullopt;
    if (!state) return std::nullopt;
    // Every state other than "reported_done" is shown exactly as the engine wrote it.
    return "Last run: " + (*state == "reported_done" ? std::string("agent reported completion") : *state);
}

std::optional<std::string> last_run_message(const Value& routine) {
    const Value* last = member(routine, "lastRun");
    return last != nullptr ? text_of(member(*last, "message")) : std::nullopt;
}

std::optional<std::string> last_run_launch(const Value& routine) {
    const Value* last = member(routine, "lastRun");
    return last != nullptr ? text_of(member(*last, "launch")) : std::nullopt;
}

// "id" and "revision" are copied whatever JSON type they hold, or null when missing. "change" is
// added only when given.
Value row_command(const Value& routine, std::string_view action, std::optional<std::string_view> change) {
    const Value* id = member(routine, "id");
    const Value* revision = member(routine, "revision");
    std::vector<pv::json::Member> members;
    members.push_back({"action", Value::string(std::string(action)), {}});
    if (change) members.push_back({"change", Value::string(std::string(*change)), {}});
    members.push_back({"id", id != nullptr ? *id : Value(), {}});
    members.push_back({"revision", revision != nullptr ? *revision : Value(), {}});
    return Value::object(std::move(members));
}

std::optional<model::Form> form_for_edit(const Value& routine) {
    const Value* draft = member(routine, "draft");
    // A routine without a draft is read as a null Value, and whether that reads is left to the
    // form reader.
    auto form = model::Form::deserialize_value(draft != nullptr ? *draft : Value());
    if (!form.ok()) return std::nullopt;
    model::Form out = std::move(*form);
    out.routine_id = text_of(member(routine, "id"));
    // The revision is set only from an I64, or from a U64 that fits in int64. A U64 of 2^63 or a
    // fractional number leaves it empty.
    out.routine_revision.reset();
    if (const Value* revision = member(routine, "revision"); revision != nullptr && revision->is_number()) {
        if (revision->num_kind() == NumKind::I64) {
            out.routine_revision = revision->as_i64();
        } else if (revision->num_kind() == NumKind::U64 &&
                   revision->as_u64() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out.routine_revision = static_cast<std::int64_t>(revision->as_u64());
        }
    }
    // Clearing operation_id gives this edit's first save a fresh request id. Clearing models_kind
    // makes models_to_load request the list without dropping the draft's model.
    out.operation_id.reset();
    out.models_kind.reset();
    out.model_searching = false;
    out.model_filter.clear();
    // An open form makes the screen show the editor instead of "Create a routine".
    out.open = true;
    return out;
}

}  // namespace ui::routines
