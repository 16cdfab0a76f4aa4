// The context text every Ask question carries: which coding agents run on
// this computer and what they are doing, so that the maker's AI can answer
// about them or hand a task to one of them. Pure functions.
//
// Threads: any.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "model/agents/agent.h"

namespace assistant {

inline constexpr std::size_t kContextAgents = 20;
inline constexpr std::size_t kContextTitleChars = 80;
inline constexpr std::size_t kContextQuestionChars = 160;
inline constexpr std::size_t kContextMessageChars = 200;
inline constexpr std::size_t kContextChars = 6000;

// The question lower-cased (Unicode) and split at every character that is
// neither a letter, a digit nor "-".
std::unordered_set<std::string> question_words(std::string_view question);

// 0 for an agent the question names by handle, else by state: waiting and
// needs input 1, working 2, idle and unknown 3.
int agent_context_rank(const std::unordered_set<std::string>& words, const model::Agent& agent);

// The whole context text for the question (see the source for its lines).
std::string system_context(std::span<const model::Agent> agents, std::string_view question, bool on_windows);

// The text with its opening rewritten for `pictures` attached pictures
// (unchanged for none, or when the opening is missing).
std::string image_context_note(std::string text, std::size_t pictures);

}  // namespace assistant
