/*
 * Reads a show.result value into an Answer leniently: each member is taken from its last
 * occurrence, a member of the wrong type is skipped, and texts are cut by code points, not bytes.
 * A target is accepted only when exactly one of control and box is usable.
 */
#include "show/answer.h"

#include <cstdint>
#include <limits>

namespace show {

namespace {

using pv::json::Value;

// Gives null for a non-object, an absent key or a last value that is not a string.
const Value* text_member(const Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const Value* v = object.find_last(key);
    return v != nullptr && v->is_string() ? v : nullptr;
}

// A control number: an integer from 0 to 4294967295 written without a fraction.
std::optional<std::uint32_t> control_number(const Value* v) {
    if (v == nullptr || !v->is_number() || v->num_kind() != pv::json::NumKind::U64) return std::nullopt;
    // A value above the 32-bit maximum, such as 4294967296, gives none.
    if (v->as_u64() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v->as_u64());
}

bool non_negative_integer(const Value* v) {
    return v != nullptr && v->is_number() && v->num_kind() == pv::json::NumKind::U64;
}

}  // namespace

std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    // The loop stops at the first lead byte after `count` characters, so the last character keeps
    // its continuation bytes: count 2 on "aé!" stops at byte 3 and gives "aé".
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
        if (seen == count) break;
        ++seen;
    }
    return text.substr(0, at);
}

std::optional<model::Rect> read_box(const Value& value) {
    if (!value.is_array() || value.items().size() != 4) return std::nullopt;
    for (const Value& item : value.items())
        if (!item.is_number()) return std::nullopt;
    const auto& n = value.items();
    return model::Rect{n[0].as_f64(), n[1].as_f64(), n[2].as_f64(), n[3].as_f64()};
}

Guidance read_guidance(const Value* guidance) {
    Guidance out;
    if (guidance == nullptr || !guidance->is_object()) return out;
    const Value* kind = text_member(*guidance, "kind");
    if (kind == nullptr) return out;
    const std::string& word = kind->as_string();
    if (word == "finished") {
        out.kind = Guidance::Kind::finished;
    } else if (word == "not_visible" || word == "need_context") {
        out.kind = Guidance::Kind::not_visible;
    } else if (word == "target") {
        const Value* control = guidance->find_last("control");
        const Value* box_value = guidance->find_last("box");
        std::optional<model::Rect> box = box_value ? read_box(*box_value) : std::nullopt;
        std::optional<std::uint32_t> number = control_number(control);
        // A control that is a non-negative integer of any size blocks the box, and a valid box
        // blocks the control, so a guidance with both usable stays unusable.
        if (box && !non_negative_integer(control)) {
            out.kind = Guidance::Kind::target;
            out.target = *box;
        } else if (number && !box) {
            out.kind = Guidance::Kind::target;
            out.target = *number;
        }
    }
    return out;
}

Answer read_answer(const Value& result) {
    Answer a;
    // A goal id over kMaxGoalIdBytes bytes is dropped whole, not cut.
    if (const Value* goal = text_member(result, "goalId");
        goal && goal->as_string().size() <= kMaxGoalIdBytes)
        a.goal_id = goal->as_string();
    if (const Value* error = text_member(result, "error"))
        a.error = first_chars(error->as_string(), kMaxErrorChars);
    if (const Value* instruction = text_member(result, "instruction"))
        a.instruction = first_chars(instruction->as_string(), kMaxInstructionChars);
    // A result that is not an object passes null, which leaves the guidance unusable.
    a.guidance = read_guidance(result.is_object() ? result.find_last("guidance") : nullptr);
    return a;
}

}  // namespace show
