/*
 * Reads the routine command from a request object's members and gives its request id. deserialize
 * first scans every member for the "action" tag, then reads the whole member list again with the
 * chosen action's table. The tag therefore sits in the same list as the action's own keys. The
 * routine request reader wraps deserialize and refuses the array form.
 */
#include "model/request_routine.h"

#include <utility>

namespace model {

using pv::json::field;
using pv::json::Member;
using pv::json::Need;
using pv::json::Table;
using pv::json::Value;

const Table<RoutineCommand::Save>& RoutineCommand::Save::json_table() {
    static const Table<Save> t{"struct variant Command::Save",
                               {
                                   field<&Save::request_id>("requestId"),
                                   field<&Save::id>("id", Need::optional),
                                   field<&Save::revision>("revision", Need::optional),
                                   field<&Save::draft>("draft"),
                               }};
    return t;
}

const Table<RoutineCommand::Change>& RoutineCommand::Change::json_table() {
    static const Table<Change> t{"struct variant Command::Change",
                                 {
                                     field<&Change::request_id>("requestId"),
                                     field<&Change::id>("id"),
                                     field<&Change::revision>("revision"),
                                     field<&Change::change>("change"),
                                 }};
    return t;
}

const Table<RoutineCommand::Run>& RoutineCommand::Run::json_table() {
    static const Table<Run> t{"struct variant Command::Run",
                              {
                                  field<&Run::request_id>("requestId"),
                                  field<&Run::id>("id"),
                                  field<&Run::revision>("revision"),
                              }};
    return t;
}

const std::string* RoutineCommand::request_id() const {
    return std::visit(
        [](const auto& c) -> const std::string* {
            // List has no request id, so it returns null.
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, List>)
                return nullptr;
            else
                return &c.request_id;
        },
        v);
}

namespace {

template <class T>
pv::Result<RoutineCommand> read_action(std::span<const Member> members) {
    // The command is read into a fresh value, and on failure the error is moved out as the result.
    T c{};
    auto st = pv::json::read_members(members, c);
    if (!st.ok()) return std::move(st).error();
    return RoutineCommand{std::move(c)};
}

}  // namespace

pv::Result<RoutineCommand> RoutineCommand::deserialize(std::span<const Member> members) {
    constexpr std::string_view kTag = "action";
    const auto& o = pv::json::kEngineRules;
    const Value* tag = nullptr;
    int action = -1;
    for (const auto& m : members) {
        // The scan continues past the first match so that a repeated tag is caught.
        if (m.key != kTag) continue;
        // A second "action" is refused even when it repeats the same word.
        if (tag) return pv::json::duplicate_field(kTag);
        tag = &m.value;
        if (!tag->is_string()) return pv::json::invalid_type(*tag, "variant identifier", o);
        // find_word returns the word's index in kRoutineActionWords, which follows the variant
        // order: "run" gives 2 and selects Run below.
        action = pv::json::find_word(tag->as_string(), kRoutineActionWords);
        if (action < 0) return pv::json::unknown_variant(tag->as_string(), kRoutineActionWords, o);
    }
    if (!tag) return pv::json::missing_field(kTag);
    switch (action) {
        case 0: return read_action<Save>(members);
        case 1: return read_action<Change>(members);
        case 2: return read_action<Run>(members);
        // Index 3, "list", reads no further members.
        default: return RoutineCommand{List{}};
    }
}

namespace requests {

pv::Status Routine::read_members(std::span<const Member> members, Routine& out) {
    // The request's members are the command's members. A read error is passed back through PV_TRY.
    out.command = PV_TRY(RoutineCommand::deserialize(members));
    return {};
}

pv::Status Routine::read_elements(std::span<const Value>, Routine&) {
    // The error always names the internally tagged enum Command, whatever the array holds.
    return pv::json::invalid_type(Value::array(), "internally tagged enum Command", pv::json::kEngineRules);
}

}  // namespace requests
}  // namespace model
