// The lenient reading of choice questions from a JSON value that an agent's
// question tool was given: blank or mistyped extras are dropped, a question
// or option that cannot be used is refused as a whole, and no message is made.
#include "model/choices.h"
#include "model/time.h"

namespace model {

namespace {

using pv::json::Value;

const Value* member(const Value& v, std::string_view key) {
    return v.is_object() ? v.find_last(key) : nullptr;
}

// The member as trimmed text when it is a string that is not blank.
std::optional<std::string> trimmed_text(const Value& v, std::string_view key) {
    const Value* m = member(v, key);
    if (m == nullptr || !m->is_string()) return std::nullopt;
    const std::string_view trimmed = trim_white_space(m->as_string());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

std::optional<ChoiceOption> ChoiceOption::from_value(const Value& v) {
    auto label = trimmed_text(v, "label");
    if (!label) return std::nullopt;
    return ChoiceOption{std::move(*label), trimmed_text(v, "description")};
}

std::optional<ChoiceQuestion> ChoiceQuestion::from_value(const Value& v) {
    auto text = trimmed_text(v, "question");
    if (!text) return std::nullopt;
    ChoiceQuestion q;
    q.question = std::move(*text);
    q.header = trimmed_text(v, "header");
    const Value* multi = member(v, "multiSelect");
    q.multi_select = multi != nullptr && multi->is_bool() && multi->as_bool();
    const Value* options = member(v, "options");
    if (options == nullptr || !options->is_array()) return std::nullopt;
    q.options.reserve(options->items().size());
    for (const Value& item : options->items()) {
        auto option = ChoiceOption::from_value(item);
        if (!option) return std::nullopt;
        q.options.push_back(std::move(*option));
    }
    return q;
}

}  // namespace model
