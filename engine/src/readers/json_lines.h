// Walking a JSON-lines text (one JSON value per line) and looking into the
// values the lines hold. Logs are written by other programs while we read
// them, so a line that does not parse is no error: it is skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/json/value.h"

namespace readers {

// An iterator over one text; the text must outlive it.
struct JsonLines {
    std::string_view text;  // the whole text
    std::size_t pos = 0;    // where the next line starts
};

// The next line that holds exactly one JSON value, or nothing at the end.
// Lines are cut at line feeds (one carriage return before a line feed is
// dropped); a last line without a line feed is a line, the empty rest after a
// final line feed is not. A line is read by the strict reader with its nesting
// limit; white space may follow the value, anything else (a second value, a
// torn end) skips the line, as do empty lines and lines nested too deep.
std::optional<pv::json::Value> next_json_line(JsonLines& lines);

// The member `key` of an object (the last one when the key is repeated), or
// nullptr when `v` is no object or has no such member.
const pv::json::Value* member(const pv::json::Value& v, std::string_view key);

// The member as text, or nothing when it is missing or not a string.
std::optional<std::string_view> text_member(const pv::json::Value& v, std::string_view key);

// Whether the member is the JSON value true (nothing else counts).
bool is_true(const pv::json::Value& v, std::string_view key);

// Whether the member is a string equal to `word`.
bool member_is(const pv::json::Value& v, std::string_view key, std::string_view word);

}  // namespace readers
