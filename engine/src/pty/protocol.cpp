/*
 * Parses request lines into Request values and builds reply lines. read_request maps the op word
 * through kOpWords, then reads only the fields that op uses. A line that does not parse, is no
 * object or names an unknown op gives no request. Replies are compact JSON followed by a line
 * feed.
 */
#include "pty/protocol.h"

#include <algorithm>
#include <array>

#include "common/json/reader.h"

namespace pty {

namespace {

using pv::json::NumKind;
using pv::json::Value;

struct OpWord {
    Op op;
    std::string_view word;
};

constexpr std::array<OpWord, 9> kOpWords = {{
    {Op::key, "key"},
    {Op::text, "text"},
    {Op::input, "input"},
    {Op::resize, "resize"},
    {Op::output, "output"},
    {Op::capture, "capture"},
    {Op::info, "info"},
    {Op::clients, "clients"},
    {Op::stop, "stop"},
}};

constexpr std::uint16_t kDefaultCols = 200, kMinCols = 20, kMaxCols = 500;
constexpr std::uint16_t kDefaultRows = 50, kMinRows = 5, kMaxRows = 300;

// A non-negative integer clamped to [lo, hi], or `fallback` for anything else.
std::uint16_t clamp_field(const Value* v, std::uint16_t fallback, std::uint16_t lo, std::uint16_t hi) {
    // Only an unsigned integer counts, so a fractional or string value falls back. For example,
    // cols 1000 becomes 500, cols 3 becomes 20, and a missing cols gives 200.
    if (!v || !v->is_number() || v->num_kind() != NumKind::U64) return fallback;
    return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(v->as_u64(), lo, hi));
}

// The text of a string field; empty for anything else.
std::string text_field(const Value& obj, std::string_view key) {
    const Value* v = obj.find_last(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

std::string text_for_console(std::string_view text) {
    std::string out(text);
    // Each CR or LF becomes one space, so the length stays the same: "a\r\nb" turns into "a  b"
    // with two spaces.
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

ConsoleSize resize_size(const Value* cols, const Value* rows) {
    return ConsoleSize{clamp_field(cols, kDefaultCols, kMinCols, kMaxCols),
                       clamp_field(rows, kDefaultRows, kMinRows, kMaxRows)};
}

std::optional<Request> read_request(std::string_view line) {
    auto parsed = pv::json::parse(line);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    const Value& obj = *parsed;
    const Value* op = obj.find_last("op");
    if (!op || !op->is_string()) return std::nullopt;
    // The match is exact and case-sensitive, so "Key" is an unknown op.
    auto word = std::find_if(kOpWords.begin(), kOpWords.end(),
                             [&](const OpWord& w) { return w.word == op->as_string(); });
    if (word == kOpWords.end()) return std::nullopt;

    Request req;
    req.op = word->op;
    switch (req.op) {
        case Op::key: req.input = text_field(obj, "bytes"); break;
        case Op::text: req.input = text_for_console(text_field(obj, "text")); break;
        case Op::resize: req.size = resize_size(obj.find_last("cols"), obj.find_last("rows")); break;
        // The other ops read no fields, so any extra keys in their lines are ignored.
        default: break;
    }
    return req;
}

std::string_view op_word(Op op) {
    for (const auto& w : kOpWords)
        if (w.op == op) return w.word;
    // Reached only for an Op value missing from the table; it gives the empty word.
    return {};
}

pv::json::Sorted request_object(Op op) {
    pv::json::Sorted j = pv::json::Sorted::object();
    j["op"] = op_word(op);
    return j;
}

std::string reply_line(const pv::json::Sorted& reply) { return pv::json::compact(reply) + "\n"; }

std::string ok_reply_line() { return "{\"ok\":true}\n"; }

// Keys are in ascending order, "message" before "ok", as in the replies written from Sorted
// objects.
std::string unknown_reply_line() { return "{\"message\":\"unknown request\",\"ok\":false}\n"; }

}  // namespace pty
