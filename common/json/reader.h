// The strict JSON text reader. It reads one value from a text into a Value
// tree, keeping member order, repeated keys, number forms and positions, and
// stops on the first fault with one sentence and the position of the fault
// (" at line L column C"). It never recurses deeper than the nesting limit, so
// hostile input cannot overflow the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result.h"

namespace pv::json {

struct ParseOptions {
    // Arrays and objects may nest this many levels, the outermost included;
    // one level more fails with "recursion limit exceeded".
    int max_depth = 127;
};

// A value read from the front of a text, and where the reader stopped.
struct Prefix {
    Value value;
    std::size_t end = 0;  // byte offset just past the value
};

// Reads exactly one value; only whitespace (blank, tab, line feed, carriage
// return) may stand before and after it ("trailing characters" otherwise).
Result<Value> parse(std::string_view text, const ParseOptions& opts = {});

// Reads one value from the front of the text and leaves the rest unread.
Result<Prefix> parse_prefix(std::string_view text, const ParseOptions& opts = {});

// Fails with "trailing characters at line L column C" when anything but
// whitespace follows offset `end`.
Status check_trailing(std::string_view text, std::size_t end);

// The position of a byte offset, as the reader counts it.
Pos position_of(std::string_view text, std::size_t offset);

// "<message> at line L column C".
std::string at(std::string message, Pos pos);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view s);

}  // namespace pv::json
