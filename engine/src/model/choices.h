// An agent's open multiple-choice question(s) and the "always allow" option of
// a permission prompt. Written inside hook event files and inside every Agent;
// read back from hook event files. Members that are absent are left out when
// written (an empty `questions` list too); `options` is always written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fields.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "model/record_rules.h"

namespace model {

struct ChoiceOption {
    std::string label;                       // the option's text
    std::optional<std::string> description;  // an explanation of the option

    static const pv::json::Table<ChoiceOption>& json_table();
    // One option from a whole JSON text; it must be an object.
    static pv::Result<ChoiceOption> deserialize(std::string_view text);

    pv::json::Ordered serialize() const;  // keys in record order, for text
    pv::json::Sorted to_value() const;    // keys sorted, for values written later
    std::string describe() const;         // diagnostic print, absent fields marked
    bool operator==(const ChoiceOption&) const = default;
};

struct ChoiceQuestion {
    std::string question;               // the question
    std::optional<std::string> header;  // a short heading of the question
    bool multi_select = false;          // several options may be picked
    std::vector<ChoiceOption> options;  // in the agent's order; may be empty

    static const pv::json::Table<ChoiceQuestion>& json_table();
    // One question from a whole JSON text; it must be an object.
    static pv::Result<ChoiceQuestion> deserialize(std::string_view text);

    pv::json::Ordered serialize() const;
    pv::json::Sorted to_value() const;
    std::string describe() const;
    bool operator==(const ChoiceQuestion&) const = default;
};

struct Choices {
    std::vector<ChoiceQuestion> questions;  // in the agent's order
    std::optional<std::string> always;      // the prompt's allow-for-good option ("Always allow this folder")

    static const pv::json::Table<Choices>& json_table();
    // A Choices from a whole JSON text; it must be an object.
    static pv::Result<Choices> read(std::string_view text);
    // As read, but the text null gives no Choices.
    static pv::Result<std::optional<Choices>> read_optional(std::string_view text);

    pv::json::Ordered serialize() const;
    pv::json::Sorted to_value() const;
    std::string describe() const;
    bool operator==(const Choices&) const = default;
};

}  // namespace model

namespace pv::json {
template <>
struct TypeRule<model::ChoiceOption> : model::ObjectOnlyRule<model::ChoiceOption> {};
template <>
struct TypeRule<model::ChoiceQuestion> : model::ObjectOnlyRule<model::ChoiceQuestion> {};
template <>
struct TypeRule<model::Choices> : model::ObjectOnlyRule<model::Choices> {};
}  // namespace pv::json
