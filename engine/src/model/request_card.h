// The card answer and task control requests, and the two records they carry:
// the card answer (the engine's card-answer `Answer`) and the task control
// command (the engine's control `Command`, not the routine command).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "model/request_read.h"

namespace model {

// The user's answer to a task card. Every combination reads, none included;
// the cards store decides which fit the card.
struct CardAnswer {
    std::optional<std::string> choice;  // the picked option, as its text
    std::optional<std::string> text;    // what the user typed
    std::optional<bool> done;           // hand-off: whether the user did what was asked
    bool operator==(const CardAnswer&) const = default;
    static const pv::json::Table<CardAnswer>& json_table();
};

// What a `task.control` request asks of the control worker. The words of
// `action` are the worker's to check ("pause", "continue", "stop").
struct ControlCommand {
    std::string request_id;                // the control operation's id; echoed in controlResult
    std::string action;                    // what to do, unchecked here
    std::optional<std::string> launch_id;  // the launched task that "stop" acts on
    // The desktop's computer-use switch, sent with "continue": false asks to
    // bring app access back only where no driver can be had.
    std::optional<bool> computer_use;
    bool operator==(const ControlCommand&) const = default;
    static const pv::json::Table<ControlCommand>& json_table();
};

namespace requests {

// `card.answer`: answer a task card at the revision the inbox showed.
struct CardAnswer {
    std::string request_id;     // pairs the request with its cardResult
    std::string card_id;        // the card being answered
    std::int64_t revision = 0;  // the card's revision as the desktop last showed it
    model::CardAnswer answer;   // the answer
    bool operator==(const CardAnswer&) const = default;
    static const pv::json::Table<CardAnswer>& json_table();
};

// `task.control`: pause or continue app access, or stop a launched task.
// Its keys are collected by name only: the array form of a request line is
// not read for it.
struct Control {
    ControlCommand command;  // the three keys beside "type"
    bool operator==(const Control&) const = default;
    static pv::Status read_members(std::span<const pv::json::Member> members, Control& out);
    static pv::Status read_elements(std::span<const pv::json::Value> items, Control& out);
};

}  // namespace requests
}  // namespace model

namespace pv::json {
template <>
struct TypeRule<model::CardAnswer> : model::detail::ObjectOnly<model::CardAnswer> {};
template <>
struct TypeRule<model::ControlCommand> : model::detail::ObjectOnly<model::ControlCommand> {};
}  // namespace pv::json
