/*
 * Builds the context text sent with every Ask question. Agents are ranked by whether the question
 * names them by handle and then by state, and within a rank the larger state_since_order comes
 * first. At most kContextAgents lines follow the opening, and the count of those left out is
 * added. Each title, question and last message is cut to a code-point limit, and the whole text to
 * kContextChars. image_context_note later swaps the opening sentence when pictures are attached.
 */
#include "app/assistant/context.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "common/utf8.h"
#include "model/agents/kinds.h"
#include "model/models.h"

namespace assistant {

namespace {

constexpr std::string_view kOpening = "Pyrvane's assistant chat (no screenshot).";

// "-" counts as a word character so that hyphenated handles stay one word; invalid code points are
// rejected before the ICU property calls.
bool word_char(char32_t c) {
    if (c == '-') return true;
    if (c == pv::kInvalidCodePoint || c > 0x10FFFF) return false;
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const int8_t t = u_charType(cp);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// The first `limit` characters (code points) of the text.
std::string first_chars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    // Counts code points by the decoded sizes and stops at the end of the text. Example: "héllo"
    // with limit 2 keeps 3 bytes, 'h' and the two-byte 'é'.
    for (std::size_t n = 0; pos < text.size() && n < limit; ++n) pos += pv::decode_utf8_at(text, pos).size;
    return std::string(text.substr(0, pos));
}

std::string_view state_word(model::AgentState state) {
    switch (state) {
        case model::AgentState::Working: return "Working";
        case model::AgentState::Waiting: return "Your turn";
        case model::AgentState::Idle: return "Idle";
        case model::AgentState::NeedsInput: return "Needs you";
        // Unknown falls through to "Running" after the switch.
        case model::AgentState::Unknown: break;
    }
    return "Running";
}

std::string agent_line(const model::Agent& agent) {
    std::string line = "- @" + agent.handle + " (" + model::agent_display_name(agent.kind) + ") in " +
                       agent.project.value_or("?") + ": " + std::string(state_word(agent.state));
    if (agent.title) line += "; working on \"" + first_chars(*agent.title, kContextTitleChars) + "\"";
    const bool asking =
        agent.state == model::AgentState::Waiting || agent.state == model::AgentState::NeedsInput;
    // The agent's question is shown only while it waits or needs input.
    if (agent.question && asking) line += "; asking: " + first_chars(*agent.question, kContextQuestionChars);
    if (agent.last_message) {
        std::string said = *agent.last_message;
        // Newlines become spaces so each agent keeps to one line of the context.
        std::replace(said.begin(), said.end(), '\n', ' ');
        line += "; last said: " + first_chars(said, kContextMessageChars);
    }
    return line;
}

}  // namespace

std::unordered_set<std::string> question_words(std::string_view question) {
    const std::string lower = model::unicode_lower(question);
    std::unordered_set<std::string> words;
    std::string word;
    // Every non-word character ends a word, so adjacent separators add an empty string, and the
    // set removes duplicates. Example: "ask @bob-2!" gives {"ask", "", "bob-2"}.
    for (std::size_t pos = 0; pos < lower.size();) {
        pv::Utf8Char c = pv::decode_utf8_at(lower, pos);
        if (word_char(c.code)) {
            word.append(lower, pos, c.size);
        } else {
            words.insert(std::move(word));
            word.clear();
        }
        pos += c.size;
    }
    // The last word is added at the end of the text, even when it is empty.
    words.insert(std::move(word));
    return words;
}

int agent_context_rank(const std::unordered_set<std::string>& words, const model::Agent& agent) {
    // A handle matches only as a whole lower-cased word, so a handle with a character outside the
    // word set never gets rank 0.
    if (words.contains(model::unicode_lower(agent.handle))) return 0;
    switch (agent.state) {
        case model::AgentState::Waiting:
        case model::AgentState::NeedsInput: return 1;
        case model::AgentState::Working: return 2;
        case model::AgentState::Idle:
        case model::AgentState::Unknown: break;
    }
    return 3;
}

std::string system_context(std::span<const model::Agent> agents, std::string_view question, bool on_windows) {
    const std::string computer = on_windows ? "this Windows PC" : "this Linux computer";
    // With no agents the text is a single sentence and no ranking is done.
    if (agents.empty()) return std::string(kOpening) + " No coding agents are running on " + computer + ".";

    const auto words = question_words(question);
    struct Ranked {
        int rank;
        std::int64_t since;
        const model::Agent* agent;
    };
    std::vector<Ranked> order;
    order.reserve(agents.size());
    for (const model::Agent& agent : agents)
        order.push_back({agent_context_rank(words, agent), model::state_since_order(agent), &agent});
    // A stable sort keeps the agents' given order among equal rank and equal since.
    std::stable_sort(order.begin(), order.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.since > b.since;
    });

    std::string text = std::string(kOpening) + " The user's coding agents on " + computer + " right now:";
    // Example: with 23 agents, 20 lines are listed, followed by "(3 more running, not listed.)".
    for (std::size_t i = 0; i < order.size() && i < kContextAgents; ++i)
        text += "\n" + agent_line(*order[i].agent);
    if (order.size() > kContextAgents)
        text += "\n(" + std::to_string(order.size() - kContextAgents) + " more running, not listed.)";
    // The final cut can end mid-line.
    return first_chars(text, kContextChars);
}

std::string image_context_note(std::string text, std::size_t pictures) {
    if (pictures == 0) return text;
    // Only the first occurrence of the opening is replaced, and the new opening drops the "(no
    // screenshot)" remark. Example: 3 pictures gives "The user added 3 images; the first is
    // attached".
    const std::size_t at = text.find(kOpening);
    if (at == std::string::npos) return text;
    std::string opening =
        pictures == 1 ? std::string(
                            "Pyrvane's assistant chat. The user added the image attached (an agent "
                            "started for this gets it too).")
                      : "Pyrvane's assistant chat. The user added " + std::to_string(pictures) +
                            " images; the first is attached (an agent started for this gets them all).";
    text.replace(at, kOpening.size(), opening);
    return text;
}

}  // namespace assistant
