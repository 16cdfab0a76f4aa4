// The questions an agent asks in its own terminal when the answer is a pick
// among fixed options. The engine sends them as the `choices` of an agent;
// the question card draws them and the user's pick goes back as an
// AgentAnswer. The desktop never writes these records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/read_rules.h"

namespace model {

struct ChoiceOption : Readable<ChoiceOption> {
    std::string label;                       // the option's text
    std::optional<std::string> description;  // longer explanation shown under the label

    static const pv::json::Table<ChoiceOption>& json_table();
};

struct ChoiceQuestion : Readable<ChoiceQuestion> {
    std::string question;               // the question text
    std::optional<std::string> header;  // short title, shown when the prompt has several questions
    bool multi_select = false;          // the user may pick more than one option ("Pick any")
    std::vector<ChoiceOption> options;  // in the agent's order

    static const pv::json::Table<ChoiceQuestion>& json_table();
};

struct Choices : Readable<Choices> {
    std::vector<ChoiceQuestion> questions;  // in the order the agent asked them
    std::optional<std::string> always;      // the agent's own "always" answer to a permission prompt

    static const pv::json::Table<Choices>& json_table();
};

// One answer the question card offers to a permission question.
struct PermissionAnswer {
    enum class Kind : std::uint8_t { Yes, Always, No };
    std::string label;  // "Yes", the `always` text, "No"
    Kind kind = Kind::Yes;
};

// "Yes", then the `always` text when the choices carry one, then "No".
std::vector<PermissionAnswer> permission_answers(const std::optional<Choices>& choices);

}  // namespace model
