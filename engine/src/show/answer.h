// The answer of one Show me round, as the desktop returns it in `show.result`:
// any JSON value whose keys are all optional, a key of the wrong type counting
// as absent (a repeated key: the last one).
//
//   "goalId"       text of at most 64 bytes; a longer one is ignored
//   "error"        text: the round failed (its first 300 characters are shown)
//   "instruction"  text: what to do at this step (its first 500 characters)
//   "guidance"     object with "kind":
//                    "target" and "control" (an integer 0..4294967295) or
//                    "box" (exactly four numbers: x, y, w, h in picture
//                    pixels), never both; "finished"; "not_visible" or
//                    "need_context". Anything else is unusable.
//
// Threads: any; pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/json/value.h"
#include "show/geom.h"

namespace show {

inline constexpr std::size_t kMaxGoalIdBytes = 64;
inline constexpr std::size_t kMaxErrorChars = 300;
inline constexpr std::size_t kMaxInstructionChars = 500;

// Where an answer points.
struct Guidance {
    enum class Kind { unusable, target, finished, not_visible };
    Kind kind = Kind::unusable;
    geom::Target target;  // for Kind::target
};

// One answer as the worker applies it.
struct Answer {
    std::optional<std::string> goal_id;  // a text of at most kMaxGoalIdBytes
    std::optional<std::string> error;    // cut to kMaxErrorChars characters
    std::string instruction;             // cut to kMaxInstructionChars characters; empty when none
    Guidance guidance;
};

// The four numbers of an array of exactly four numbers; none otherwise.
std::optional<model::Rect> read_box(const pv::json::Value& value);

// The guidance of a "guidance" value (null when absent).
Guidance read_guidance(const pv::json::Value* guidance);

// The answer of a `show.result`.
Answer read_answer(const pv::json::Value& result);

// The text's first `count` characters (code points).
std::string first_chars(const std::string& text, std::size_t count);

}  // namespace show
