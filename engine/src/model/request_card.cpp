/*
 * Builds the JSON field tables for the card answer, the task control command and the card-answer
 * request, and reads the task control request. Each table is a function-local static, built on the
 * first call and then returned by reference. The control request hands all of its members to the
 * generic member reader for its one command record. It refuses the array form outright.
 */
#include "model/request_card.h"

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Table;

const Table<CardAnswer>& CardAnswer::json_table() {
    // Every key is optional, so an empty object reads as an answer with nothing set. Whether the
    // combination fits the card is left to the cards store.
    static const Table<CardAnswer> t{"struct CardAnswer",
                                     {
                                         field<&CardAnswer::choice>("choice", Need::optional),
                                         field<&CardAnswer::text>("text", Need::optional),
                                         field<&CardAnswer::done>("done", Need::optional),
                                     }};
    return t;
}

const Table<ControlCommand>& ControlCommand::json_table() {
    // Read errors name the table as "struct Command", not as the C++ type name.
    static const Table<ControlCommand> t{
        "struct Command",
        {
            field<&ControlCommand::request_id>("requestId"),
            field<&ControlCommand::action>("action"),
            field<&ControlCommand::launch_id>("launchId", Need::optional),
            field<&ControlCommand::computer_use>("computerUse", Need::optional),
        }};
    return t;
}

namespace requests {

const Table<CardAnswer>& CardAnswer::json_table() {
    static const Table<CardAnswer> t{"struct variant Request::CardAnswer",
                                     {
                                         field<&CardAnswer::request_id>("requestId"),
                                         field<&CardAnswer::card_id>("cardId"),
                                         field<&CardAnswer::revision>("revision"),
                                         field<&CardAnswer::answer>("answer"),
                                     }};
    return t;
}

pv::Status Control::read_members(std::span<const pv::json::Member> members, Control& out) {
    // The request's members go straight to the command's table, so the command's keys stand at the
    // top level beside "type".
    return pv::json::read_members(members, out.command);
}

pv::Status Control::read_elements(std::span<const pv::json::Value>, Control&) {
    // An array is refused without looking at its items. The error reports an array value against
    // the control command table's name, under the engine rules.
    return pv::json::invalid_type(pv::json::Value::array(), ControlCommand::json_table().name,
                                  pv::json::kEngineRules);
}

}  // namespace requests
}  // namespace model
