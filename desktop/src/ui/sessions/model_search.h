// The model picker's texts that need no drawing: the field's text, the
// search candidates, when "Use “…”" is offered, and the middle elision of a
// field text too wide for its field.
//
// Threads: any; pure functions of their arguments.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.h"

namespace sessions {

// The menu lists the models one by one up to this many; above it the last
// entry offers the search instead.
inline constexpr std::size_t kMenuModels = 25;

// "label", or "label · group".
std::string model_option_text(const model::ModelOption& option);

// "Default model" without a choice; the chosen model's option text; the
// chosen id itself when no model has it.
std::string model_field_text(const model::ModelList& list, const std::optional<std::string>& chosen);

// The indices of the models whose lower-cased id or label holds the trimmed,
// lower-cased query, in list order: at most 8, or 6 for an empty query.
std::vector<std::size_t> model_candidates(const model::ModelList& list, std::string_view query);

// The trimmed query when "Use “…”" is offered: it is not empty and no id
// equals it exactly.
std::optional<std::string> use_query_choice(const model::ModelList& list, std::string_view query);

// The text whole when it fits in `width`; else the largest count of its
// characters that fits as the first half (rounded up), "…" and the last half.
std::string elide_middle(std::string_view text, float width,
                         const std::function<float(std::string_view)>& measure);

}  // namespace sessions
