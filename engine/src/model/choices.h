// An agent's open multiple-choice question(s) and the "always allow" option of
// a permission prompt. Written inside hook event files and inside every Agent;
// read back from hook event files. Members that are absent are left out when
// written (an empty `questions` list too); `options` is always written.
//
// Two readers: the strict one (json_table, deserialize) for our own files, and
// the lenient one (from_value) for what an agent's question tool was given,
// which trims texts, drops what is blank or of the wrong type and refuses an
// entry it cannot use (choices_lenient.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "model/record_rules.h"

namespace model {

struct ChoiceOption {
    std::string label;                       // the option's text
    std::optional<std::string> description;  // an explanation of the option

    static const pv::json::Table<ChoiceOption>& json_table();
    // One option from a whole JSON text: an object, or the array form
    // [label, description?] (an empty array fails).
    static pv::Result<ChoiceOption> deserialize(std::string_view text);
    // Leniently: `label` must be a text that is not blank and is kept trimmed;
    // `description` is kept trimmed when it is a text that is not blank, else
    // absent; other members are ignored. None for a value that is no object or
    // has no usable label.
    static std::optional<ChoiceOption> from_value(const pv::json::Value& v);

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
    // One question from a whole JSON text: an object, or the array form of
    // exactly four elements [question, header, multiSelect, options].
    static pv::Result<ChoiceQuestion> deserialize(std::string_view text);
    // Leniently: `question` must be a text that is not blank (kept trimmed);
    // `header` is kept trimmed when it is a text that is not blank, else
    // absent; `multiSelect` is the JSON boolean's value, else false; `options`
    // must be an array whose every element reads by ChoiceOption::from_value
    // (an empty array gives no options). None for a value that is no object,
    // an unusable question or options member, or one unusable option.
    static std::optional<ChoiceQuestion> from_value(const pv::json::Value& v);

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
// A question's array form has exactly four elements; one that ends early
// fails naming the count 3 (0 when empty), as the record's own reader always has.
template <>
struct TypeRule<model::ChoiceQuestion> {
    static Status read(const Value& v, model::ChoiceQuestion& out, const ReadOptions& o);
};
template <>
struct TypeRule<model::Choices> : model::ObjectOnlyRule<model::Choices> {};
}  // namespace pv::json
