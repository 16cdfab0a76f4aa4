// The questions of Claude Code's AskUserQuestion tool as choice questions, and
// the one question text shown for them. Shared by the `hook` command and the
// Claude transcript reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "model/choices.h"

namespace readers {

// The most options one question may offer.
inline constexpr std::size_t kMaxOptions = 9;
// Characters of the question text before it is clipped.
inline constexpr std::size_t kQuestionChars = 200;

// The `questions` array of an AskUserQuestion tool input. Each question needs
// a `question` text that is not blank and an `options` array whose every
// option has a `label` that is not blank; texts are kept trimmed, a blank or
// non-text `header` or `description` is absent, `multiSelect` is false unless
// it is the boolean true. Nothing when `questions` is no array or is empty,
// when any question or option fails, or when a question has fewer than 1 or
// more than 9 options.
std::optional<std::vector<model::ChoiceQuestion>> read_questions(const pv::json::Value& tool_input);

// The first question's text clipped to 200 characters; with more questions,
// "{} (+{} more)" with that text and the number of the others. `questions`
// must not be empty.
std::string join_texts(const std::vector<model::ChoiceQuestion>& questions);

}  // namespace readers
