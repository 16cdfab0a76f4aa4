/*
 * Turns AskUserQuestion input into choice questions on an all-or-nothing basis, and builds the
 * single line that stands for them.
 */
#include "readers/questions.h"

#include "model/time.h"
#include "readers/json_lines.h"

namespace readers {

using pv::json::Value;

std::optional<std::vector<model::ChoiceQuestion>> read_questions(const pv::json::Value& tool_input) {
    const Value* list = readers::member(tool_input, "questions");
    if (list == nullptr || !list->is_array() || list->items().empty()) return std::nullopt;
    std::vector<model::ChoiceQuestion> questions;
    for (const Value& item : list->items()) {
        auto q = model::ChoiceQuestion::from_value(item);
        // One failing question discards the whole list, not just itself.
        if (!q || q->options.empty() || q->options.size() > kMaxOptions) return std::nullopt;
        questions.push_back(std::move(*q));
    }
    return questions;
}

std::string join_texts(const std::vector<model::ChoiceQuestion>& questions) {
    if (questions.empty()) return {};
    std::string text = model::clip_chars(questions.front().question, kQuestionChars);
    if (questions.size() == 1) return text;
    // Three questions whose first text is "Pick one" give "Pick one (+2 more)".
    return text + " (+" + std::to_string(questions.size() - 1) + " more)";
}

}  // namespace readers
