// The routine request and the routine command it carries, tagged by
// "action": save a draft, change a routine, run it now, or list routines.
// The command's members stand beside "type" in the request object; the
// routine request has no array form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/result.h"
#include "model/routine_draft.h"

namespace model {

// The words of "action", in variant order.
inline constexpr std::array<std::string_view, 4> kRoutineActionWords = {"save", "change", "run", "list"};

struct RoutineCommand {
    // Create a routine (no id; the request id becomes the routine's id and
    // the creation's operation id) or replace the draft of routine `id`.
    struct Save {
        std::string request_id;                // echoed in routineResult; empty: no result is sent
        std::optional<std::string> id;         // the routine to replace; absent for a new one
        std::optional<std::int64_t> revision;  // the stored revision the draft was edited from
        Draft draft;                           // the routine's new content
        bool operator==(const Save&) const = default;
        static const pv::json::Table<Save>& json_table();
    };
    // Enable, pause or delete a routine. The word is the store's to check.
    struct Change {
        std::string request_id;     // echoed in routineResult
        std::string id;             // the routine
        std::int64_t revision = 0;  // the stored revision the command is meant for
        std::string change;         // "enable", "pause" or "delete"; unchecked here
        bool operator==(const Change&) const = default;
        static const pv::json::Table<Change>& json_table();
    };
    // Run a routine now.
    struct Run {
        std::string request_id;     // echoed in routineResult
        std::string id;             // the routine
        std::int64_t revision = 0;  // the stored revision the command is meant for
        bool operator==(const Run&) const = default;
        static const pv::json::Table<Run>& json_table();
    };
    // Ask for the routine list only.
    struct List {
        bool operator==(const List&) const = default;
    };

    std::variant<Save, Change, Run, List> v;  // the action, in the order of kRoutineActionWords

    bool operator==(const RoutineCommand&) const = default;

    // The action's word.
    std::string_view action() const { return kRoutineActionWords[v.index()]; }
    // The request id of Save, Change and Run; null for List.
    const std::string* request_id() const;

    // Reads a command from the members of an object: "action" anywhere,
    // once, one of the four words exactly; then the chosen action's members.
    static pv::Result<RoutineCommand> deserialize(std::span<const pv::json::Member> members);
};

namespace requests {

// `routine`: the routine command formed by the request's other members.
struct Routine {
    RoutineCommand command;  // handed unchanged to the routine worker
    bool operator==(const Routine&) const = default;
    static pv::Status read_members(std::span<const pv::json::Member> members, Routine& out);
    static pv::Status read_elements(std::span<const pv::json::Value> items, Routine& out);
};

}  // namespace requests
}  // namespace model
