/*
 * Turns a keys or answer request into the keys to type, or into a refusal that carries a result
 * code. Both paths check that the agent was found and is reachable, build the keys, and then pass
 * them to check_prompt, which compares the named prompt with the open one. An answer maps to keys:
 * yes is "1", always is "2", no is Escape, and picks become option digits. A multi-select question
 * adds a Tab after its picks, and a closing "1" follows when needed. The delivery key of a send is
 * also chosen here.
 */
#include "model/request_checks.h"

#include <algorithm>

namespace model {

namespace {

constexpr std::size_t kMaxDeliveryKeyBytes = 64;
// Indices count from zero, so index 8 types "9", and no higher index has a single-digit key.
constexpr std::uint64_t kMaxPickableIndex = 8;  // the ninth option: its digit is "9"

Refusal refuse(std::string_view code, std::string message) { return {std::string(code), std::move(message)}; }

Refusal question_changed() {
    return refuse(kPromptChanged, "That question has changed. Check the terminal.");
}

// The one Unicode scalar value a text holds, or none. The reader gives
// well-formed UTF-8; anything else counts as no single character.
std::optional<char32_t> single_char(std::string_view s) {
    if (s.empty()) return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The lead byte gives the length: below 0x80 one byte, 0xC0 to 0xDF two, 0xE0 to 0xEF three,
    // 0xF0 and up four. A continuation byte in the lead position gives 0.
    std::size_t n = b(0) < 0x80 ? 1 : b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : b(0) >= 0xC0 ? 2 : 0;
    // A text of two characters, e.g. "ab", fails here because its size differs from the length the
    // lead byte gives.
    if (n == 0 || s.size() != n) return std::nullopt;
    if (n == 1) return b(0);
    // 0x7F >> n keeps the lead byte's payload bits (0x1F for n = 2). For example, "é" is C3 A9:
    // the lead gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = b(0) & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    return cp;
}

// Whether the open prompt still matches what the request names.
Checked check_prompt(const PromptTarget& agent, std::vector<Key> keys,
                     const std::optional<std::string>& prompt_id) {
    // With no prompt id, keys go through only when no question is open or the open one is of kind
    // Other. Any other kind requires the prompt to be named.
    if (!prompt_id) {
        if (!agent.question_kind || *agent.question_kind == QuestionKind::Other)
            return Typing{std::move(keys), {}};
        return refuse(kBadRequest, "keys for a prompt must name the prompt");
    }
    // A named prompt must equal the open prompt's id. If the agent has no open prompt id, the
    // request is refused as changed.
    if (agent.prompt_id && *agent.prompt_id == *prompt_id) return Typing{std::move(keys), prompt_id};
    return refuse(kPromptChanged, "That prompt was already answered or replaced. Check the terminal.");
}

bool kind_fits(AgentAnswer::Kind kind, QuestionKind q, bool offers_always) {
    // Yes fits permission and plan questions, Always fits only a permission question that offers
    // it, No fits any kind but Other, and Picks fits only a choice question.
    switch (kind) {
        case AgentAnswer::Kind::Yes: return q == QuestionKind::Permission || q == QuestionKind::Plan;
        case AgentAnswer::Kind::Always: return q == QuestionKind::Permission && offers_always;
        case AgentAnswer::Kind::No: return q != QuestionKind::Other;
        case AgentAnswer::Kind::Picks: return q == QuestionKind::Choice;
    }
    return false;
}

// The digits (and Tabs) that pick the options, or the refusal.
std::variant<std::vector<Key>, Refusal> picks_to_keys(std::span<const QuestionShape> questions,
                                                      std::span<const std::vector<std::uint64_t>> picks) {
    // Each question needs its own pick list, so two questions with one list are refused.
    if (questions.empty() || picks.size() != questions.size())
        return refuse(kBadRequest, "answer every question");
    std::vector<Key> keys;
    for (std::size_t q = 0; q < questions.size(); ++q) {
        // The list is copied so that sorting and dropping repeats leave the request untouched:
        // [2,0,2] becomes [0,2].
        std::vector<std::uint64_t> list = picks[q];
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        bool in_range =
            std::all_of(list.begin(), list.end(), [&](auto i) { return i < questions[q].options; });
        // A single-select question needs exactly one distinct pick: [1,1] passes as [1], but [] or
        // [0,1] is refused.
        if (!in_range || (!questions[q].multi_select && list.size() != 1))
            return refuse(kBadRequest, "pick one of the options for each question");
        for (auto i : list) {
            // This is tested after the range check. With ten options, index 9 is in range but is
            // refused here, and the keys built so far are discarded.
            if (i > kMaxPickableIndex) return refuse(kBadRequest, "that option can't be picked from Pyrvane");
            keys.push_back(Key::character(U'1' + static_cast<char32_t>(i)));
        }
        if (questions[q].multi_select) keys.push_back(Key::tab());
    }
    // questions[0] exists because an empty list was refused above. One multi-select question with
    // picks [0,2] types 1, 3, Tab, 1. A lone single-select question ends with just its digit.
    if (questions.size() >= 2 || questions[0].multi_select) keys.push_back(Key::character(U'1'));
    return keys;
}

}  // namespace

std::optional<Key> key_from_name(std::string_view name) {
    if (name == "esc" || name == "Escape" || name == "escape") return Key::escape();
    if (name == "Tab" || name == "tab") return Key::tab();
    if (auto c = single_char(name)) return Key::character(*c);
    return std::nullopt;
}

std::optional<Refusal> check_reachable(const PromptTarget* agent, std::string_view agent_id) {
    if (!agent) return refuse(kUnknownAgent, "no agent " + std::string(agent_id));
    if (!agent->reachable) return refuse(kNotReachable, "Pyrvane can't type into this terminal yet");
    return std::nullopt;
}

Checked check_keys(const PromptTarget* agent, std::string_view agent_id, std::span<const std::string> names,
                   const std::optional<std::string>& prompt_id) {
    std::vector<Key> keys;
    bool unknown = false;
    // The loop stops at the first unknown name, but that refusal waits until after the agent
    // check, so an unknown agent is reported first.
    for (const auto& name : names) {
        auto k = key_from_name(name);
        if (!k) {
            unknown = true;
            break;
        }
        keys.push_back(*k);
    }
    if (auto r = check_reachable(agent, agent_id)) return *r;
    if (unknown) return refuse(kBadRequest, "unknown key");
    return check_prompt(*agent, std::move(keys), prompt_id);
}

Checked check_answer(const PromptTarget* agent, std::string_view agent_id, const AgentAnswer& answer,
                     std::string_view prompt_id) {
    if (auto r = check_reachable(agent, agent_id)) return *r;
    // A kind that no longer fits the open question, or an answer when no question is open, is
    // refused as prompt_changed rather than bad_request.
    if (!agent->question_kind || !kind_fits(answer.kind, *agent->question_kind, agent->offers_always))
        return question_changed();
    std::vector<Key> keys;
    switch (answer.kind) {
        case AgentAnswer::Kind::Yes: keys = {Key::character(U'1')}; break;
        case AgentAnswer::Kind::Always: keys = {Key::character(U'2')}; break;
        case AgentAnswer::Kind::No: keys = {Key::escape()}; break;
        case AgentAnswer::Kind::Picks: {
            auto picked = picks_to_keys(agent->questions, answer.picks);
            if (auto* r = std::get_if<Refusal>(&picked)) return std::move(*r);
            keys = std::move(std::get<std::vector<Key>>(picked));
            break;
        }
    }
    // The prompt id is always passed as present here, so the open prompt must match it.
    return check_prompt(*agent, std::move(keys), std::string(prompt_id));
}

std::string_view send_delivery_key(const requests::Send& send) {
    // A key of 1 to 64 bytes is used as given. An absent, empty or 65-byte key falls back to the
    // request id.
    if (send.key && !send.key->empty() && send.key->size() <= kMaxDeliveryKeyBytes) return *send.key;
    return send.request_id;
}

}  // namespace model
