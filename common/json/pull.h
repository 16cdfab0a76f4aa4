// The pull reader: reads JSON text one token at a time, straight from the
// text, for the readers that fill a record as they go (saved view models).
//
// It keeps a nesting depth: every array and object that a reader opens with
// enter() counts one level, and opening the 128th fails with "recursion limit
// exceeded". A value skipped with skip_value() is read without counting, by a
// loop and not by recursion, so any depth of brackets under a key that a
// record does not know is read in constant stack.
//
// Every failure is one sentence followed by " at line L column C": lines count
// from 1, and C is the column (in bytes, from 1) of the last byte the reader
// took, or 0 when it took none on that line. A fault found on a byte that was
// looked at but not taken (an unexpected character) points at that byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result.h"

namespace pv::json {

// A number as the text wrote it: an integer without sign that fits 64 bits, a
// negative integer that fits 64 bits, or anything else as a 64-bit float (a
// fraction, an exponent, -0, or an integer beyond both integer forms).
struct Number {
    NumKind kind = NumKind::U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;

    double as_f64() const;
};

// How an invalid-type error names a number: integer `5`, floating point `1.5`.
std::string describe_number(const Number& n);

// A float as error texts write it: the shortest form that reads back, in fixed
// notation, with ".0" after a whole value (1.5, 1000.0, 0.0001).
std::string fixed_float(double d);

class Pull {
public:
    static constexpr int kMaxDepth = 127;

    explicit Pull(std::string_view text) : s_(text) {}

    // -- looking and taking -------------------------------------------------

    // Skips white space (blank, tab, line feed, carriage return) and gives the
    // next byte without taking it, or -1 at the end of the text.
    int peek_ws();
    // The next byte without skipping anything, or -1.
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    void bump() { ++i_; }
    std::size_t offset() const { return i_; }
    std::string_view text() const { return s_; }

    // -- failures -----------------------------------------------------------

    // The message at the last byte taken.
    Error fail(std::string message) const;
    // The message at the next byte (looked at, not taken).
    Error fail_peek(std::string message) const;
    // The position of the last byte taken.
    Pos pos() const;
    // The same for a reader that had taken `taken` bytes of `text`.
    static Pos position_after(std::string_view text, std::size_t taken);
    // The message with " at line L column C" of a position.
    static Error at(std::string message, Pos pos);

    // -- nesting ------------------------------------------------------------

    // Before taking an opening bracket or brace: counts the level, failing
    // with "recursion limit exceeded" at the bracket past the limit.
    Status enter();
    void leave() { --depth_; }

    // -- arrays and objects (after enter() and taking the opening byte) --------

    // Whether another element follows: takes the comma between elements;
    // false at the closing bracket, which it leaves. Syntax faults: "expected
    // `,` or `]`", "trailing comma", "EOF while parsing a list".
    Result<bool> next_element(bool& first);
    // After the last element a reader wants: takes the closing bracket, or
    // fails with "trailing characters" ("trailing comma" before a bracket).
    Status end_array();
    // Reads the next key of an object into `key` (escapes resolved); false at
    // the closing brace, which it leaves. Syntax faults: "expected `,` or
    // `}`", "trailing comma", "key must be a string", "EOF while parsing an
    // object".
    Result<bool> next_key(bool& first, std::string& key);
    // Takes the colon after a key ("expected `:`").
    Status colon();
    // Takes the closing brace ("trailing characters" on anything else).
    Status end_object();

    // -- values -------------------------------------------------------------

    // A string at the reader's position (after white space), escapes
    // resolved; the opening quote must be next.
    Status read_string(std::string& out);
    // The word null, true or false whose first byte is next.
    Status read_word(std::string_view word);
    // A number whose first byte ('-' or a digit) is next. A float beyond the
    // 64-bit range fails with "number out of range".
    Result<Number> read_number();
    // Whether the value after white space is the word null; takes it when it
    // is ("expected ident" for another word starting with n).
    Result<bool> take_null();

    // One whole value of any type, checked and dropped; not counted against
    // the nesting limit.
    Status skip_value();
    // One whole value as a tree (positions where each value began); counts its
    // levels against the limit.
    Status read_tree(Value& out);

    // The invalid-type failure for the value at the reader's position: a
    // scalar is read to name it (its own syntax faults come first), an array
    // or object is named by its first byte, which stays untaken, and any
    // other byte fails with "expected value".
    Error invalid_type(std::string_view expected);
    // The same for a value whose description is already known.
    Error invalid_type_found(std::string_view found, std::string_view expected) const;

    // After the document's value: only white space may follow ("trailing
    // characters" at the first other byte).
    Status finish();

private:
    Status read_string_body(std::string* out);
    Status read_escape(std::string* out);
    Status read_hex4(std::uint16_t& out);
    Status read_tree_at(Value& out);
    // `convert` off: the number is checked for form and its float value is
    // not computed (nor checked for range).
    Result<Number> number(bool convert);

    // The position of a byte for a tree's values, counted on from the last
    // one asked for (amortised over a whole tree).
    Pos tree_position(std::size_t index);

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    std::size_t line_scan_ = 0;  // tree_position: bytes looked at for line ends
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
};

}  // namespace pv::json
