/*
 * Reads the questions of a question tool's input into choice questions, all or nothing. One
 * malformed question or option, an empty option list or more than kMaxOptions options makes
 * read_questions return none rather than a partial list. Texts are trimmed, and blank ones count
 * as missing.
 */
#include "hooks/questions.h"

#include "model/time.h"
#include "readers/json_lines.h"

namespace hooks {

namespace {

using pv::json::Value;

// The member as trimmed text when it is a string that is not blank.
std::optional<std::string> trimmed_text(const Value& v, std::string_view key) {
    const auto text = readers::text_member(v, key);
    if (!text) return std::nullopt;
    const std::string_view trimmed = model::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<model::ChoiceOption> option_from_json(const Value& v) {
    auto label = trimmed_text(v, "label");
    if (!label) return std::nullopt;
    // The description is optional; a blank one becomes none.
    return model::ChoiceOption{std::move(*label), trimmed_text(v, "description")};
}

std::optional<model::ChoiceQuestion> question_from_json(const Value& v) {
    auto text = trimmed_text(v, "question");
    if (!text) return std::nullopt;
    const Value* options = readers::member(v, "options");
    if (options == nullptr || !options->is_array()) return std::nullopt;
    model::ChoiceQuestion q;
    q.question = std::move(*text);
    q.header = trimmed_text(v, "header");
    // multiSelect counts only when is_true finds it true; anything else means a single choice.
    q.multi_select = readers::is_true(v, "multiSelect");
    for (const Value& item : options->items()) {
        auto option = option_from_json(item);
        // One option without a label rejects its whole question, and with it the list.
        if (!option) return std::nullopt;
        q.options.push_back(std::move(*option));
    }
    return q;
}

}  // namespace

std::optional<std::vector<model::ChoiceQuestion>> read_questions(const pv::json::Value& tool_input) {
    const Value* list = readers::member(tool_input, "questions");
    if (list == nullptr || !list->is_array() || list->items().empty()) return std::nullopt;
    std::vector<model::ChoiceQuestion> questions;
    for (const Value& item : list->items()) {
        auto q = question_from_json(item);
        if (!q || q->options.empty() || q->options.size() > kMaxOptions) return std::nullopt;
        questions.push_back(std::move(*q));
    }
    return questions;
}

std::string join_texts(const std::vector<model::ChoiceQuestion>& questions) {
    if (questions.empty()) return {};
    std::string text = model::clip_chars(questions.front().question, kQuestionChars);
    if (questions.size() == 1) return text;
    // Three questions give the first one's text clipped to kQuestionChars followed by " (+2
    // more)".
    return text + " (+" + std::to_string(questions.size() - 1) + " more)";
}

}  // namespace hooks
