// One question to the maker's AI service and the JSON body it becomes. The
// body is a sorted map (keys in byte order), cut to the service's limits:
// the question to 4000 UTF-16 units, the context to 6000, each history text
// to 8000, at most the last 5 answered turns.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"

namespace vesmark_ai {

inline constexpr std::string_view kClientApp = "pyrvane";
inline constexpr std::string_view kClientVersion = "0.6.16";
inline constexpr std::size_t kQuestionUnits = 4000;
inline constexpr std::size_t kContextUnits = 6000;
inline constexpr std::size_t kHistoryUnits = 8000;
inline constexpr std::size_t kHistoryTurns = 5;

// One earlier exchange of the conversation (the answer may still be empty).
struct HistoryTurn {
    std::string question;
    std::string answer;
};

// One question as a worker hands it to ask().
struct AskRequest {
    std::string question;                            // typed or dictated
    std::vector<HistoryTurn> history;                // earlier turns, oldest first
    std::vector<std::vector<std::uint8_t>> images;   // encoded pictures, in attach order
    std::string context;                             // what the user is looking at; empty: none
    std::optional<std::vector<std::uint8_t>> image;  // a single encoded picture
    std::optional<std::string> mode;                 // "chat" from Ask
    std::optional<pv::json::Value> guidance;         // passed on unread
    bool use_own_key = false;                        // answer with the user's own AI key
};

// The longest prefix of UTF-8 `text` of at most `limit` UTF-16 code units,
// cut between characters (one above U+FFFF counts 2). Bytes that are not
// UTF-8 count one unit each.
std::string truncate_utf16(std::string_view text, std::size_t limit);

// A copy of the string under `key` of a JSON object; none when the key is
// missing, its value is not a string or `object` is not an object.
std::optional<std::string> json_text_field(const pv::json::Value& object, std::string_view key);

// True when the text is empty or only white space (Unicode White_Space).
bool is_blank(std::string_view text);

// The turns the history sends: the last 5 whose question and answer are
// both non-blank, oldest first.
std::vector<HistoryTurn> kept_history(std::span<const HistoryTurn> history);

// Appends {"role": "user", ...} and {"role": "assistant", ...} for each turn,
// each content cut to 8000 UTF-16 units.
void history_messages(std::span<const HistoryTurn> turns, pv::json::Sorted& out);

// The request body, compact, keys sorted.
std::string request_body(const AskRequest& request);

}  // namespace vesmark_ai
