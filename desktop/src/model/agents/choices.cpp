/*
 * Maps the agent's choice prompts (options, questions and the Choices wrapper) to their JSON key
 * tables, and lists the answers the question card offers for a permission prompt.
 */
#include "model/agents/choices.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<ChoiceOption>& ChoiceOption::json_table() {
    static const Table<ChoiceOption> t{"struct ChoiceOption",
                                       {
                                           field<&ChoiceOption::label>("label", Need::defaulted),
                                           field<&ChoiceOption::description>("description", Need::optional),
                                       }};
    return t;
}

const Table<ChoiceQuestion>& ChoiceQuestion::json_table() {
    static const Table<ChoiceQuestion> t{
        "struct ChoiceQuestion",
        {
            field<&ChoiceQuestion::question>("question", Need::defaulted),
            field<&ChoiceQuestion::header>("header", Need::optional),
            field<&ChoiceQuestion::multi_select>("multiSelect", Need::defaulted),
            field<&ChoiceQuestion::options>("options", Need::defaulted),
        }};
    return t;
}

const Table<Choices>& Choices::json_table() {
    static const Table<Choices> t{"struct Choices",
                                  {
                                      field<&Choices::questions>("questions", Need::defaulted),
                                      field<&Choices::always>("always", Need::optional),
                                  }};
    return t;
}

// Yes comes first and No last. The always answer sits between them only when choices exist and
// carry an always text, so the list has two or three entries.
std::vector<PermissionAnswer> permission_answers(const std::optional<Choices>& choices) {
    std::vector<PermissionAnswer> out;
    out.push_back({"Yes", PermissionAnswer::Kind::Yes});
    // Its label is the agent's own always text, passed on unchanged.
    if (choices && choices->always) out.push_back({*choices->always, PermissionAnswer::Kind::Always});
    out.push_back({"No", PermissionAnswer::Kind::No});
    return out;
}

}  // namespace model
